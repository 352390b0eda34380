/*
 * Reads the map from staged content paths to the files they were staged from and uses it to rename
 * paths in messages. read builds the map and the content root's absolute path with a trailing '/'.
 * rewrite swaps absolute staged paths anywhere in a message, and rewrite_lines also swaps a bare
 * content path at the start of a line.
 */
#include "source_origins.h"

#include <fstream>
#include <string_view>

namespace fs = std::filesystem;

source_origins_t source_origins_t::read(const fs::path& map_file, const fs::path& content_root) {
  source_origins_t origins;
  origins.content_root_ = fs::absolute(content_root).lexically_normal().string();
  // The trailing '/' makes rewrite match only paths below the root, not a sibling folder whose
  // name extends it.
  if (origins.content_root_.empty() || origins.content_root_.back() != '/') origins.content_root_ += '/';
  // Without a map file the root is still set, but sources_ stays empty and rewrite returns
  // messages unchanged.
  if (map_file.empty()) return origins;
  std::ifstream in(map_file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    // Lines without a tab or with an empty side are skipped; a later line for the same key
    // replaces an earlier one.
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) continue;
    origins.sources_[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return origins;
}

std::string source_origins_t::source_of(const std::string& content_path) const {
  // The path is normalized before lookup, so "shaders/./a.hlsl" finds the key "shaders/a.hlsl".
  const auto found = sources_.find(fs::path(content_path).lexically_normal().string());
  return found == sources_.end() ? std::string() : found->second;
}

std::string source_origins_t::shown(const std::string& content_path) const {
  const std::string source = source_of(content_path);
  return source.empty() ? content_path : source;
}

std::string source_origins_t::rewrite(const std::string& message) const {
  if (sources_.empty()) return message;
  // A path in a compiler's message ends where its line number, a space or a bracket begins.
  auto ends_path = [](char c) {
    return c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')' || c == '"' ||
           c == '\'' || c == ',';
  };
  std::string out;
  size_t at = 0;
  for (size_t found = message.find(content_root_); found != std::string::npos;
       found = message.find(content_root_, at)) {
    size_t end = found + content_root_.size();
    while (end < message.size() && !ends_path(message[end])) ++end;
    const std::string source =
        source_of(message.substr(found + content_root_.size(), end - found - content_root_.size()));
    out += message.substr(at, found - at);
    out += source.empty() ? message.substr(found, end - found) : source;
    at = end;
  }
  return out + message.substr(at);
}

std::string source_origins_t::rewrite_lines(const std::string& message) const {
  const std::string rewritten = rewrite(message);
  std::string out;
  for (size_t at = 0; at < rewritten.size();) {
    size_t end = rewritten.find('\n', at);
    end = end == std::string::npos ? rewritten.size() : end + 1;
    const std::string_view line(rewritten.data() + at, end - at);
    // The longest content path the line begins with, ended by a line number or message; names may
    // hold spaces, so the map is asked rather than the line cut at one.
    const std::string* match = nullptr;
    // The whole map is scanned for each line.
    for (const auto& [path, source] : sources_)
      if (line.size() > path.size() && line.compare(0, path.size(), path) == 0 &&
          (line[path.size()] == ':' || line[path.size()] == '(') && (!match || path.size() > match->size()))
        match = &path;
    out += match ? sources_.at(*match) + std::string(line.substr(match->size())) : std::string(line);
    at = end;
  }
  return out;
}
