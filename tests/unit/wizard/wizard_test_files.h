#pragma once

// Files the wizard's tests hand to it.

namespace wizard_test {

// The smallest service-account key the wizard accepts.
inline constexpr const char* SERVICE_ACCOUNT_KEY =
    R"({"type": "service_account", "project_id": "tarvo", "client_email": "sa@tarvo.iam"})";

}  // namespace wizard_test
