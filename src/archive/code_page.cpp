#include "archive/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <strings.h>

#include "archive/names.h"

namespace {

constexpr const char* kDefaultCodePage = "CP1252";

std::string names_code_page = kDefaultCodePage;
bool raw_names = false;
bool decoded_any = false;

// The converter from the code page to UTF-8, opened once per code page.
class Converter {
public:
    ~Converter() { Close(); }
    bool Open(const std::string& code_page) {
        iconv_t opened = iconv_open("UTF-8", code_page.c_str());
        if (opened == reinterpret_cast<iconv_t>(-1)) return false;
        Close();
        handle_ = opened;
        return true;
    }
    bool is_open() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    code_page::DecodedName Convert(std::string_view bytes) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // a fresh start
        code_page::DecodedName decoded;
        std::string& out = decoded.text;
        char buffer[256];
        std::size_t at = 0;
        while (at < bytes.size()) {
            char* in = const_cast<char*>(bytes.data() + at);
            std::size_t in_left = bytes.size() - at;
            char* written = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t done = iconv(handle_, &in, &in_left, &written, &room);
            const int error = errno;
            out.append(buffer, static_cast<std::size_t>(written - buffer));
            at = bytes.size() - in_left;
            if (done != static_cast<std::size_t>(-1)) continue;
            if (error == E2BIG) continue;
            // A byte the code page does not define, or a sequence cut short.
            char kept[4];
            std::snprintf(kept, sizeof kept, "%%%02X", static_cast<unsigned char>(bytes[at]));
            out += kept;
            ++decoded.undefined_bytes;
            ++at;
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        }
        return decoded;
    }

private:
    void Close() {
        if (is_open()) iconv_close(handle_);
        handle_ = reinterpret_cast<iconv_t>(-1);
    }
    iconv_t handle_ = reinterpret_cast<iconv_t>(-1);
};

Converter& TheConverter() {
    static Converter converter;
    if (!converter.is_open() && !raw_names) converter.Open(names_code_page);
    return converter;
}

}  // namespace

namespace code_page {

bool ReadNamesIn(const std::string& code_page) {
    if (strcasecmp(code_page.c_str(), "RAW") == 0) {
        raw_names = true;
        names_code_page = code_page;
        return true;
    }
    Converter& converter = TheConverter();
    if (!converter.Open(code_page)) return false;
    raw_names = false;
    names_code_page = code_page;
    return true;
}

const std::string& NamesCodePage() { return names_code_page; }

DecodedName Decode(std::string_view program_form) {
    if (raw_names || names::IsUtf8(program_form)) return {std::string(program_form)};
    Converter& converter = TheConverter();
    if (!converter.is_open()) return {std::string(program_form)};
    decoded_any = true;
    return converter.Convert(program_form);
}

bool TakeDecodedNotice() {
    const bool said = decoded_any;
    decoded_any = false;
    return said;
}

}  // namespace code_page
