#pragma once
// Test-only: block tables of the bundled production, taken as text by the block's name, renamed,
// placed on the timeline and edited line by line, so that a test's project needs no copy of them.

#include <regex>
#include <string>

namespace bundled {

// The text of the table whose root key "name" is `name`, from its "[[blocks]]" to the next; empty
// when no block has that name (a camera of the same name is not a block).
inline std::string block_text(const std::string& project, const std::string& name) {
  const std::string marker = "[[blocks]]\n";
  const std::string line = "\nname = \"" + name + "\"\n";
  for (size_t at = project.find(line); at != std::string::npos; at = project.find(line, at + 1)) {
    const size_t begin = project.rfind(marker, at);
    const size_t header = project.rfind("\n[", at);
    if (begin == std::string::npos || header + 1 != begin) continue;
    const size_t end = project.find(marker, at);
    return project.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  }
  return {};
}

// The block's first root line of `key` replaced by `key = value`, or that line added after the
// block's name when it has none.
inline std::string with_key(const std::string& block, const std::string& key, const std::string& value) {
  const std::regex existing("^" + key + " = .*$", std::regex::multiline);
  std::smatch found;
  // Only a root line counts: one before the first sub-table header.
  const size_t root_end = block.find("\n[", 1);
  const std::string root = block.substr(0, root_end);
  if (std::regex_search(root, found, existing))
    return block.substr(0, size_t(found.position(0))) + key + " = " + value +
           block.substr(size_t(found.position(0) + found.length(0)));
  const size_t name_end = block.find('\n', block.find("\nname = ") + 1);
  return block.substr(0, name_end + 1) + key + " = " + value + "\n" + block.substr(name_end + 1);
}

// The first line of the whole table (sub-tables included) that starts with `prefix`, replaced.
inline std::string with_line(const std::string& block, const std::string& prefix, const std::string& line) {
  const size_t at = block.find("\n" + prefix);
  if (at == std::string::npos) return block;
  const size_t end = block.find('\n', at + 1);
  return block.substr(0, at + 1) + line + block.substr(end);
}

// The block named `name` of the bundled production as `new_name`, on `layer`, from `start` to `end`.
inline std::string block(const std::string& project, const std::string& name, const std::string& new_name,
                         int layer, float start = 0.0f, float end = 10.0f) {
  std::string text = block_text(project, name);
  if (text.empty()) return text;
  text = with_key(text, "name", "\"" + new_name + "\"");
  text = with_key(text, "layer", std::to_string(layer));
  text = with_key(text, "start-time", std::to_string(start));
  return with_key(text, "end-time", std::to_string(end));
}

// The table without its "bound-inputs" array.
inline std::string without_bound_inputs(const std::string& block) {
  return std::regex_replace(block, std::regex("\nbound-inputs = \\[\n(  [^\n]*\n)*\\]"), "");
}

// The flash shader from 0 to 10 s with its strength held at `strength`: a plain bright frame, one
// output only.
inline std::string flash(const std::string& strength) {
  return "[[blocks]]\nclass-name = \"shader\"\nname = \"flash\"\nstart-time = 0.0\nend-time = 10.0\n"
         "[blocks.renderpass]\nrp-name = \"flash\"\ntype = 1\n"
         "[blocks.renderpass.vs]\ntype = 1\nfilename = \"shaders/default.hlsl\"\nentrypoint = \"VsQuad\"\n"
         "[blocks.renderpass.ps]\ntype = 4\nfilename = \"shaders/demo/flash.hlsl\"\nentrypoint = "
         "\"PsFlash\"\n"
         "[blocks.renderpass.ps.vars]\nFlash:strength = {name = \"strength\", flags = 0, type = 6, default = "
         "{type = 6, value = " +
         strength + "}}\n";
}

}  // namespace bundled
