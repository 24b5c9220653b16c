#pragma once

// The smallest service-account key the wizard accepts.

namespace wizard_test {

inline constexpr const char* SERVICE_ACCOUNT_KEY =
    R"({"type": "service_account", "project_id": "tarvo", "client_email": "sa@tarvo.iam"})";

}  // namespace wizard_test
