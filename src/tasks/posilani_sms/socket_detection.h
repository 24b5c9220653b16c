#pragma once

// Finding the customer's optical-socket code in a job row, with the patterns
// of regex.json.

#include "runtime/json_file.h"

#include <QRegularExpression>

#include <optional>
#include <string>
#include <vector>

namespace tasks::posilani_sms {

struct SocketPatterns {
  std::vector<QRegularExpression> label_patterns;
  QRegularExpression token_pattern;  // matched against a whole cell
};

// Compiles the patterns of a regex configuration. Throws runtime::UserError
// with the reason when they are missing, empty or do not compile.
SocketPatterns compile_socket_patterns(const runtime::Json& regex_config);

// The patterns of the merged regex configuration; on any problem the warning
// "⚠️ Neplatný regex v regex.json (…)" is logged and the built-in ones used.
SocketPatterns load_socket_patterns();

// Labelled codes anywhere in the row first, then bare tokens after the phone
// column; empty text when the row has none.
std::string detect_socket(const std::vector<std::string>& row, const SocketPatterns& patterns);

}  // namespace tasks::posilani_sms
