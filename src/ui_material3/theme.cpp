#include "ui_material3/theme.h"

#include "ui_material3/kit_resources.h"

#include <QColor>
#include <QMetaEnum>

#include <stdexcept>

namespace ui_material3 {

namespace {

QColor token_colour(const Material3Tokens& tokens, const std::string& name) {
  const std::optional<std::string> value = token_value(tokens, name);
  if (!value) throw std::logic_error("ui_material3: theme.json names no token " + name);
  return QColor(QString::fromStdString(*value));
}

QPalette::ColorRole palette_role(const std::string& name) {
  bool ok = false;
  const int role = QMetaEnum::fromType<QPalette::ColorRole>().keyToValue(name.c_str(), &ok);
  if (!ok) throw std::logic_error("ui_material3: theme.json names no palette role " + name);
  return static_cast<QPalette::ColorRole>(role);
}

// "{name}" is the token's value, "{name+N}" a size token plus N.
std::string placeholder_value(const Material3Tokens& tokens, std::string_view placeholder) {
  std::string_view name = placeholder;
  int add = 0;
  if (const auto plus = placeholder.find('+'); plus != std::string_view::npos) {
    name = placeholder.substr(0, plus);
    add = std::stoi(std::string(placeholder.substr(plus + 1)));
  }
  const std::optional<std::string> value = token_value(tokens, name);
  if (!value) throw std::logic_error("ui_material3: theme.json names no token " + std::string(name));
  // With space_md at 12, "{space_md+4}" gives "16". Without an addend the text passes through
  // untouched, which is what lets colours and font names be used; a nonzero addend needs a value
  // that starts with a number, or std::stoi throws.
  return add == 0 ? *value : std::to_string(std::stoi(*value) + add);
}

std::string substitute(const Material3Tokens& tokens, const std::string& declaration) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = declaration.find('{', at);
    if (open == std::string::npos) break;
    const std::size_t close = declaration.find('}', open);
    if (close == std::string::npos) throw std::logic_error("ui_material3: unclosed placeholder in " + declaration);
    // Copies the plain text before the brace, then the value. The search resumes behind the
    // closing brace, so inserted values are not scanned for placeholders.
    out.append(declaration, at, open - at);
    out += placeholder_value(tokens, std::string_view(declaration).substr(open + 1, close - open - 1));
    at = close + 1;
  }
  out.append(declaration, at);
  return out;
}

}  // namespace

QPalette build_palette(const Material3Tokens& tokens) {
  const ThemeResources& res = theme_resources();
  QPalette palette;
  // setColor without a group sets all colour groups, so the disabled overrides have to come after
  // this loop or they would be overwritten.
  for (const auto& [role, token] : res.palette) palette.setColor(palette_role(role), token_colour(tokens, token));
  for (const auto& [role, token] : res.palette_disabled)
    palette.setColor(QPalette::Disabled, palette_role(role), token_colour(tokens, token));
  return palette;
}

QString build_stylesheet(const Material3Tokens& tokens) {
  std::string sheet;
  // Rules are written in resource order, which matters because Qt lets the later of two equally
  // specific rules win.
  for (const StyleRule& rule : theme_resources().stylesheet) {
    sheet += rule.selector;
    sheet += " {\n";
    for (const std::string& declaration : rule.declarations) {
      sheet += "    ";
      sheet += substitute(tokens, declaration);
      sheet += ";\n";
    }
    sheet += "}\n";
  }
  return QString::fromStdString(sheet);
}

std::string mode_for_choice(std::string_view choice, std::optional<bool> system_prefers_dark,
                            std::string_view configured_mode) {
  if (choice == "light" || choice == "dark") {
    return std::string(choice);
  }
  if (choice == "system" && system_prefers_dark) {
    return *system_prefers_dark ? "dark" : "light";
  }
  return std::string(configured_mode);
}

}  // namespace ui_material3
