// Builds SIGPROC header bytes by hand for the filterbank tests: valid headers, and broken ones with
// cut values, odd token lengths or unknown keywords. Independent of the program's own writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace tessoral_test {

class SigprocBytes {
public:
    SigprocBytes& Length(std::int32_t length) { return Raw(&length, sizeof length); }
    SigprocBytes& Token(const std::string& text) {
        Length(static_cast<std::int32_t>(text.size()));
        bytes_ += text;
        return *this;
    }
    SigprocBytes& Int(const std::string& keyword, std::int32_t value) {
        return Token(keyword).Raw(&value, 4);
    }
    SigprocBytes& Double(const std::string& keyword, double value) { return Token(keyword).Raw(&value, 8); }
    SigprocBytes& Byte(const std::string& keyword, std::int8_t value) {
        return Token(keyword).Raw(&value, 1);
    }
    SigprocBytes& Text(const std::string& keyword, const std::string& value) {
        return Token(keyword).Token(value);
    }
    SigprocBytes& Bytes(const std::string& raw) {
        bytes_ += raw;
        return *this;
    }
    SigprocBytes& Raw(const void* data, std::size_t size) {
        bytes_.append(static_cast<const char*>(data), size);
        return *this;
    }
    const std::string& Str() const { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

// "HEADER_START" and every essential field; the caller adds more and ends with Token("HEADER_END").
inline SigprocBytes EssentialHeader(std::int32_t nbits, std::int32_t nchans, std::int32_t nifs = 1) {
    SigprocBytes b;
    b.Token("HEADER_START")
        .Int("nbits", nbits)
        .Int("nchans", nchans)
        .Int("nifs", nifs)
        .Double("tsamp", 0.001)
        .Double("fch1", 1500.0)
        .Double("foff", -1.0);
    return b;
}

} // namespace tessoral_test
