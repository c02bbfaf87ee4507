// A text that holds secret material (a secret key in hex or bech32 form, a
// decrypted message). Its bytes are wiped when it is released or reassigned,
// and it has no stream or format output, so it cannot end up in a log line.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <openssl/crypto.h>

namespace sorv {

class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string text) : text_(std::move(text)) {}
  explicit SecretString(std::string_view text) : text_(text) {}
  SecretString(const SecretString& other) : text_(other.text_) {}
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  SecretString& operator=(const SecretString& other) {
    if (this != &other) { wipe(); text_ = other.text_; }
    return *this;
  }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) { wipe(); text_ = std::move(other.text_); other.wipe(); }
    return *this;
  }
  ~SecretString() { wipe(); }

  std::string_view view() const noexcept { return text_; }
  const char* c_str() const noexcept { return text_.c_str(); }
  std::size_t size() const noexcept { return text_.size(); }
  bool empty() const noexcept { return text_.empty(); }

  // Overwrites the bytes (the whole capacity) and empties the text.
  void wipe() noexcept {
    if (text_.capacity() > 0) OPENSSL_cleanse(text_.data(), text_.capacity());
    text_.clear();
  }

 private:
  std::string text_;
};

}  // namespace sorv
