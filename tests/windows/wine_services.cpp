// The outside services of the Windows program's end-to-end run under Wine,
// as one Linux program the shell script starts: Google (token endpoint and
// the job sheet) and httpSMS on one HTTPS server on 127.0.0.1, presenting a
// certificate of the test authority.
//
//   tarvo-wine-services --dir DIR --sheet FILE [--api-key KEY]
//
// FILE is the job sheet: {"id": "...", "worksheets": [{"title": "...",
// "rows": [["A1", "B1", ...], ...]}]}. Once it listens the program writes
// DIR/google_api_key.json (the service account key, its token_uri pointing
// here) and then DIR/services.json ({"base_url": "https://127.0.0.1:<port>"}),
// each whole at once. When its standard input ends (the script closes it, or
// the script itself ended) it writes DIR/sends.json, the bodies of the SMS
// sends it accepted, then DIR/requests.json, every request it received in
// order of arrival, and ends with status 0.

#include "fake_services/fake_google.h"
#include "fake_services/fake_httpsms.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using namespace fake_services;

// Written beside and renamed, so that a reader never sees half a file.
void write_whole(const fs::path& file, const std::string& text) {
  const fs::path part = file.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + part.string());
  }
  fs::rename(part, file);
}

ordered_json request_json(const RecordedRequest& r) {
  ordered_json headers = ordered_json::object();
  for (const auto& [name, value] : r.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!headers.contains(lower)) headers[lower] = value;
  }
  ordered_json params = ordered_json::array();
  for (const auto& [name, value] : r.query_params) params.push_back({name, value});
  return {{"method", r.method}, {"path", r.path},     {"target", r.target},
          {"query", params},    {"headers", headers}, {"body", r.body}};
}

std::vector<FakeWorksheet> worksheets_of(const ordered_json& sheet) {
  std::vector<FakeWorksheet> out;
  for (const auto& w : sheet.at("worksheets")) {
    FakeWorksheet worksheet{w.at("title").get<std::string>(), {}};
    for (const auto& row : w.at("rows")) worksheet.rows.push_back(row.get<std::vector<std::string>>());
    out.push_back(std::move(worksheet));
  }
  return out;
}

int run(int argc, char** argv) {
  fs::path dir;
  fs::path sheet_file;
  std::string api_key = "wine-test-key";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--dir") {
      dir = argv[i + 1];
    } else if (option == "--sheet") {
      sheet_file = argv[i + 1];
    } else if (option == "--api-key") {
      api_key = argv[i + 1];
    } else {
      std::cerr << "tarvo-wine-services: unknown option " << option << "\n";
      return 2;
    }
  }
  if (dir.empty() || sheet_file.empty()) {
    std::cerr << "usage: tarvo-wine-services --dir DIR --sheet FILE [--api-key KEY]\n";
    return 2;
  }
  std::ifstream sheet_in(sheet_file, std::ios::binary);
  const ordered_json sheet = ordered_json::parse(sheet_in);

  FakeHttpsServer server;
  FakeGoogle google(server);
  FakeHttpSms sms(server, api_key);
  google.add_spreadsheet(sheet.at("id").get<std::string>(), worksheets_of(sheet));
  fs::create_directories(dir);
  write_whole(dir / "google_api_key.json", google.service_account_key().dump(2) + "\n");
  write_whole(dir / "services.json", ordered_json{{"base_url", server.base_url()}}.dump() + "\n");

  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }

  ordered_json requests = ordered_json::array();
  for (const RecordedRequest& r : server.requests()) requests.push_back(request_json(r));
  ordered_json sends = ordered_json::array();
  for (const ordered_json& body : sms.accepted_sends()) sends.push_back(body);
  write_whole(dir / "sends.json", sends.dump(2) + "\n");
  write_whole(dir / "requests.json", requests.dump(2) + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "tarvo-wine-services: " << e.what() << "\n";
    return 1;
  }
}
