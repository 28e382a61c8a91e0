#include "shown_names.h"

#include "display_text.h"
#include "walk_types.h"

#include <algorithm>

namespace {

// Where the backslash is the path separator it is shown as it is.
constexpr quorvel::Backslash kBackslash =
    quorvel::kPathSeparator == '\\' ? quorvel::Backslash::AsIs : quorvel::Backslash::Escaped;

// Printable ASCII but the backslash shows as it is: most names, at no cost.
bool ShowsAsItIs(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'\\'; });
}

}  // namespace

QString ShownText(std::string_view bytes)
{
    return QString::fromStdString(quorvel::VisibleText(quorvel::DisplayText(bytes), kBackslash));
}

QString ShownText(const QString& text)
{
    if (ShowsAsItIs(text))
        return text;
    return QString::fromStdString(quorvel::VisibleText(text.toStdString(), kBackslash));
}
