// Names on disk are raw bytes: how bootfs shows them in text and in JSON.
#ifndef BOOTFS_TEXT_H
#define BOOTFS_TEXT_H

#include <stdint.h>

#include <string>

// The bytes as UTF-8, each invalid byte replaced by U+FFFD.
std::string utf8_lossy(const std::string& bytes);
// Lower-case hex of every byte.
std::string hex_bytes(const std::string& bytes);
// A JSON string literal (quotes included) of utf8_lossy(bytes).
std::string json_string(const std::string& bytes);
// JSON for an optional text: its literal, or null.
std::string json_string_or_null(const char* text);
// For the terminal: valid printable UTF-8 as is, everything else \xNN.
std::string display_text(const std::string& bytes);

// `"path": ..., "path_hex": ...` (no braces) for a name or path.
std::string json_path_fields(const char* key, const std::string& bytes);

#endif
