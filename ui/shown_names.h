// Names and paths as the windows show them: what could hide or rearrange
// them (control characters, bidirectional overrides, line separators) made
// visible, alike in every list and field of the program.
#pragma once

#include <QString>

#include <string_view>

// A name or a path read from the system as bytes, in its display text.
QString ShownText(std::string_view bytes);
// A name or a path already decoded.
QString ShownText(const QString& text);
