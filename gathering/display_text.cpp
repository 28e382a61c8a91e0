#include "display_text.h"

#include "utf8.h"

#include <cerrno>

#include <iconv.h>

namespace quorvel {
namespace {

// One converter for the thread: opening one per name would dominate the
// cost of showing a long list.
class Cp950Converter {
public:
    Cp950Converter() : cd_(::iconv_open("UTF-8", "CP950")) {}
    ~Cp950Converter() { if (Ready()) ::iconv_close(cd_); }
    Cp950Converter(const Cp950Converter&) = delete;
    Cp950Converter& operator=(const Cp950Converter&) = delete;

    std::string Convert(std::string_view bytes)
    {
        std::string out;
        if (!Ready()) {
            // Without the code page only ASCII can be shown for what it is.
            for (unsigned char byte : bytes)
                AppendUtf8(out, byte < 0x80 ? byte : kReplacementCharacter);
            return out;
        }
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        char buffer[1024];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t done = ::iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            int error = errno;
            out.append(buffer, outPtr);
            if (done != static_cast<std::size_t>(-1) || error == E2BIG)
                continue;
            // An undecodable byte, or a character cut short at the end.
            AppendUtf8(out, kReplacementCharacter);
            ++in;
            --inLeft;
        }
        return out;
    }

private:
    bool Ready() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

}  // namespace

std::string DisplayText(std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    thread_local Cp950Converter converter;
    return converter.Convert(bytes);
}

}  // namespace quorvel
