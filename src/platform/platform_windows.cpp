// The platform edge on Windows: names come from the wide command line and go
// to the wide file functions, held in UTF-8 in between; a console gets its
// text through WriteConsoleW and its answers through ReadConsoleW.
#include "platform/platform.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <istream>
#include <ostream>
#include <streambuf>

namespace swaygen::platform {

namespace {

// UTF-8 to UTF-16; nullopt when the bytes are not UTF-8.
std::optional<std::wstring> wide_from_utf8(std::string_view utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(utf8.size());
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (count <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), count);
    return wide;
}

// UTF-16 to a code page, with "?" for what it lacks where the code page
// allows a default character.
std::string narrow(std::wstring_view wide, UINT code_page) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* fallback = code_page == CP_UTF8 ? nullptr : "?";
    const int count = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, fallback, nullptr);
    std::string bytes(static_cast<std::size_t>(count > 0 ? count : 0), '\0');
    WideCharToMultiByte(code_page, flags, wide.data(), size, bytes.data(), count, fallback, nullptr);
    return bytes;
}

// Bytes of a code page to UTF-16; a byte it cannot read becomes U+FFFD or the
// code page's own replacement.
std::wstring wide_from(std::string_view bytes, UINT code_page) {
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    const int count = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count > 0 ? count : 0), L'\0');
    MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), count);
    return wide;
}

constexpr UINT CP_SHIFT_JIS = 932;

bool is_console(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Where a UTF-8 text may be cut without splitting a character: the length of
// its longest prefix that ends with a whole character.
std::size_t whole_characters(std::string_view utf8) {
    for (std::size_t back = 1; back <= 4 && back <= utf8.size(); ++back) {
        const auto byte = static_cast<unsigned char>(utf8[utf8.size() - back]);
        if ((byte & 0xC0) != 0x80) {  // the first byte of the last character
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return back >= length ? utf8.size() : utf8.size() - back;
        }
    }
    return utf8.size();
}

// UTF-8 text written to a console as UTF-16 through WriteConsoleW, which
// shows it the same on every code page.
class ConsoleWriter : public std::streambuf {
public:
    explicit ConsoleWriter(HANDLE console) : console_(console) {}

protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        pending_.append(bytes, static_cast<std::size_t>(count));
        return write_whole_characters() ? count : 0;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        pending_ += traits_type::to_char_type(c);
        return write_whole_characters() ? c : traits_type::eof();
    }

private:
    bool write_whole_characters() {
        const std::size_t whole = whole_characters(pending_);
        std::wstring wide;
        for (const wchar_t c : wide_from(std::string_view(pending_).substr(0, whole), CP_UTF8)) {
            if (c == L'\n') {
                wide += L'\r';  // the line end a console gets from a text-mode stream
            }
            wide += c;
        }
        pending_.erase(0, whole);
        for (std::size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            if (!WriteConsoleW(console_, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written,
                               nullptr) ||
                written == 0) {
                return false;
            }
            done += written;
        }
        return true;
    }

    HANDLE console_;
    std::string pending_;  // the start of a character not yet complete
};

// Lines typed on a console, read through ReadConsoleW and given out in UTF-8.
// A line that begins with Ctrl+Z ends the input, as on the Windows console.
class ConsoleReader : public std::streambuf {
public:
    explicit ConsoleReader(HANDLE console) : console_(console) {}

protected:
    int_type underflow() override {
        if (ended_) {
            return traits_type::eof();
        }
        wchar_t wide[512];
        DWORD count = 0;
        if (!ReadConsoleW(console_, wide, 512, &count, nullptr) || count == 0 || (at_line_start_ && wide[0] == 0x1A)) {
            ended_ = true;
            return traits_type::eof();
        }
        std::wstring text = high_surrogate_ + std::wstring(wide, count);
        high_surrogate_.clear();
        if (text.back() >= 0xD800 && text.back() <= 0xDBFF) {
            high_surrogate_ = text.back();  // its other half comes with the next read
            text.pop_back();
        }
        at_line_start_ = text.empty() || text.back() == L'\n';
        buffer_ = narrow(text, CP_UTF8);
        setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
        return buffer_.empty() ? underflow() : traits_type::to_int_type(buffer_[0]);
    }

private:
    HANDLE console_;
    std::string buffer_;
    std::wstring high_surrogate_;
    bool at_line_start_ = true;
    bool ended_ = false;
};

// Redirected answers in Shift_JIS, given out in UTF-8 a line at a time (no
// Shift_JIS trail byte is a line feed, so lines never split a character).
class Cp932Reader : public std::streambuf {
public:
    explicit Cp932Reader(std::streambuf* source) : source_(source) {}

protected:
    int_type underflow() override {
        std::string line;
        for (int_type c = source_->sbumpc(); !traits_type::eq_int_type(c, traits_type::eof());
             c = source_->sbumpc()) {
            line += traits_type::to_char_type(c);
            if (line.back() == '\n') {
                break;
            }
        }
        if (line.empty()) {
            return traits_type::eof();
        }
        buffer_ = narrow(wide_from(line, CP_SHIFT_JIS), CP_UTF8);
        setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    std::streambuf* source_;
    std::string buffer_;
};

}  // namespace

std::vector<std::string> arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        args.push_back(narrow(wide[i], CP_UTF8));
    }
    LocalFree(wide);
    return args;
}

std::optional<std::string> variable(const char* name) {
    const std::wstring wide_name = wide_from(name, CP_UTF8);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    value.resize(length);
    return narrow(value, CP_UTF8);
}

ConsoleFacts console_facts() {
    ConsoleFacts facts;
    facts.output_is_terminal = is_console(STD_OUTPUT_HANDLE);
    facts.error_is_terminal = is_console(STD_ERROR_HANDLE);
    facts.terminal_takes_utf8 = true;
    facts.interface_language = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? "ja" : "en";
    return facts;
}

struct Console::Streams {
    std::unique_ptr<ConsoleWriter> out_writer;
    std::unique_ptr<ConsoleWriter> err_writer;
    std::unique_ptr<std::streambuf> reader;
    std::ostream out{nullptr};
    std::ostream err{nullptr};
    std::istream in{nullptr};
};

Console::Console(std::optional<ConsoleCharset> forced) : streams_(std::make_unique<Streams>()) {
    const bool console_decides = !forced;
    const auto writer = [&](DWORD which, std::unique_ptr<ConsoleWriter>& slot, std::ostream& stream,
                            std::ostream& standard) {
        if (console_decides && is_console(which)) {
            slot = std::make_unique<ConsoleWriter>(GetStdHandle(which));
            stream.rdbuf(slot.get());
        } else {
            stream.rdbuf(standard.rdbuf());
        }
    };
    writer(STD_OUTPUT_HANDLE, streams_->out_writer, streams_->out, std::cout);
    writer(STD_ERROR_HANDLE, streams_->err_writer, streams_->err, std::cerr);
    if (is_console(STD_INPUT_HANDLE)) {
        streams_->reader = std::make_unique<ConsoleReader>(GetStdHandle(STD_INPUT_HANDLE));
    } else if (forced.value_or(ConsoleCharset::cp932) == ConsoleCharset::cp932) {
        streams_->reader = std::make_unique<Cp932Reader>(std::cin.rdbuf());
    }
    streams_->in.rdbuf(streams_->reader ? streams_->reader.get() : std::cin.rdbuf());
}

Console::~Console() {
    streams_->out.flush();
    streams_->err.flush();
}

std::istream& Console::in() {
    return streams_->in;
}

std::ostream& Console::out() {
    return streams_->out;
}

std::ostream& Console::err() {
    return streams_->err;
}

std::FILE* open_file(const std::string& name, const char* mode) {
    const auto wide_name = wide_from_utf8(name);
    if (!wide_name) {
        return nullptr;  // no file has a name that is not UTF-8 here
    }
    return _wfopen(wide_name->c_str(), wide_from(mode, CP_UTF8).c_str());
}

std::size_t write_buffer_size(std::FILE*) {
    return 0;
}

void keep_line_ends() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

// The name with its folder spelled out (ReplaceFileW under wine takes no bare
// file name); the name as given when it cannot be.
std::wstring full_name(const std::wstring& name) {
    const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return name;
    }
    full.resize(length);
    return full;
}

}  // namespace

// ReplaceFileW hands the old file's attributes and security on as it
// replaces it.
void keep_settings(const std::string&, const std::string&) {}

bool replace_file(const std::string& from, const std::string& to) {
    const auto wide_source = wide_from_utf8(from);
    const auto wide_target = wide_from_utf8(to);
    if (!wide_source || !wide_target) {
        return false;
    }
    if (ReplaceFileW(full_name(*wide_target).c_str(), full_name(*wide_source).c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0) {
        return true;
    }
    // No file to replace after all: the temporary file is simply renamed.
    return GetLastError() == ERROR_FILE_NOT_FOUND &&
           MoveFileExW(wide_source->c_str(), wide_target->c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

namespace {

// The named file opened with the given access for its facts or a trial,
// shared with every other user; INVALID_HANDLE_VALUE when it cannot be.
HANDLE open_existing(const std::wstring& name, DWORD access) {
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool may_write(const std::string& name) {
    const auto wide_name = wide_from_utf8(name);
    if (!wide_name) {
        return true;
    }
    const DWORD attributes = GetFileAttributesW(wide_name->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return true;  // nothing there yet, or nothing to tell: the write itself decides
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return false;
    }
    // Opened for writing and closed at once, nothing written: what the
    // file's security says of the user.
    const HANDLE file = open_existing(*wide_name, GENERIC_WRITE);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError() != ERROR_ACCESS_DENIED;
    }
    CloseHandle(file);
    return true;
}

unsigned link_count(const std::string& name) {
    const auto wide_name = wide_from_utf8(name);
    const HANDLE file = wide_name ? open_existing(*wide_name, FILE_READ_ATTRIBUTES) : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    const bool told = GetFileInformationByHandle(file, &facts) != 0;
    CloseHandle(file);
    return told && facts.nNumberOfLinks > 1 ? static_cast<unsigned>(facts.nNumberOfLinks) : 1;
}

void remove_file(const std::string& name) {
    if (const auto wide_name = wide_from_utf8(name)) {
        _wremove(wide_name->c_str());
    }
}

std::optional<std::filesystem::path> path_of(const std::string& name) {
    const auto wide_name = wide_from_utf8(name);
    if (!wide_name) {
        return std::nullopt;
    }
    return std::filesystem::path(*wide_name);
}

std::string name_of(const std::filesystem::path& path) {
    return narrow(path.native(), CP_UTF8);
}

std::string shown_name(std::string_view name, ConsoleCharset charset) {
    if (charset == ConsoleCharset::utf8) {
        return std::string(name);
    }
    const auto wide_name = wide_from_utf8(name);
    return wide_name ? narrow(*wide_name, CP_SHIFT_JIS) : std::string(name);
}

}  // namespace swaygen::platform
