#pragma once

// Judging the answer of the technician's web app. The web app answers with a
// JSON object; an error inside the script makes the hosting side answer with
// an HTML page instead, whose message is dug out for the technician.
//
// A field of another type than expected counts as absent throughout: "ok"
// and "skipped" must be booleans, counts JSON integers, texts strings.

#include "runtime/json_file.h"

#include <optional>
#include <string>
#include <string_view>

namespace tasks::google_script_automatika_a_slozky {

// An HTML page: the content type contains text/html, or the body starts
// (after white space, in any letter case) with "<!doctype html" or "<html".
bool is_html_answer(std::string_view content_type, std::string_view body);

// The message of an HTML page: the text of the first script error box, of
// the first div of the class header, or of the title, with tags, runs of
// white space and character references undone; empty when none has text.
std::string html_message(std::string_view html);

// Character references (&amp;, &#39;, &#x2F;, …) decoded; unknown names stay
// as they are, numbers that name no character become U+FFFD.
std::string decode_html_references(std::string_view text);

// The answer as it is shown after "ℹ️ WebApp odpověď: ".
std::string answer_text(std::string_view content_type, std::string_view body);

// The body as a JSON value; absent when it is no JSON.
std::optional<runtime::Json> parse_answer(std::string_view body);

enum class Verdict { success, skipped, error };

// Why the run counts as failed, from result.mailImport; absent when the
// import gives no reason to fail.
std::optional<std::string> operational_issue(const runtime::Json& answer);

// An answer that is no JSON object is neither an error nor skipped.
Verdict classify(const runtime::Json& answer);

// "datum … | mail … | kalendář … | kontakty …", each part only when its data
// is there; empty when there is none.
std::string summary_line(const runtime::Json& answer);

}  // namespace tasks::google_script_automatika_a_slozky
