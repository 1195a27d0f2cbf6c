// A desktop-services backend for the runtime's tests: it records every call
// with its arguments and answers what the test set. Tests install it with
// platform::SetDesktopServices and remove it afterwards.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nodra/internal/platform/desktop.h"

namespace nodra::app::testing {

// A recorded call that can fail first appends to calls_, then returns through status() or
// answer(), which look at failure before anything else. The answer fields are public and read
// without mu_, so a test sets them before other threads start calling.
class RecordingDesktop final : public platform::DesktopServices {
 public:
  struct Call {
    std::string op;
    std::vector<std::string> args;
    // Lets a test compare whole call lists; op, the arguments and their order must all match.
    bool operator==(const Call&) const = default;
  };

  // What the calls answer; a set failure is returned by every call that can
  // fail.
  std::optional<support::Error> failure;
  // SetClipboardText() only records and does not write here, so a test that wants a round trip
  // assigns this field itself.
  std::string clipboardText;
  std::vector<uint8_t> image;
  std::vector<std::string> files;
  platform::OpenDialogResult openResult;
  platform::SaveDialogResult saveResult;
  std::vector<uint8_t> icon;
  // Holds the address passed to SetCursorImage(), not a copy, so read it only while the caller's
  // image is alive. Null until the first such call.
  const gfx::CursorImage* lastCursorImage = nullptr;

  // Returns a copy made under mu_, so a test can walk it while other threads go on recording.
  std::vector<Call> Calls() const {
    std::scoped_lock lock(mu_);
    return calls_;
  }

  // This answer and the next are fixed and leave no entry in Calls().
  std::optional<bool> AppsUseDarkTheme() override { return false; }
  bool HighContrast() override { return false; }

  support::Result<std::string> ClipboardText() override {
    record("ClipboardText", {});
    return answer(clipboardText);
  }
  support::Status SetClipboardText(std::string_view text, bool column_block) override {
    // The flag is stored as a word: text "a" with column_block true gives the arguments "a",
    // "block".
    record("SetClipboardText", {std::string(text), column_block ? "block" : "plain"});
    return status();
  }
  support::Status SetClipboardHTML(std::string_view html, std::string_view text) override {
    record("SetClipboardHTML", {std::string(html), std::string(text)});
    return status();
  }
  // A bool cannot carry an error, so failure plays no part here and only an empty image gives
  // false.
  bool HasClipboardImage() override {
    record("HasClipboardImage", {});
    return !image.empty();
  }
  support::Result<std::vector<uint8_t>> ClipboardImagePNG() override {
    record("ClipboardImagePNG", {});
    return answer(image);
  }
  support::Status SetClipboardImage(std::span<const uint8_t> png) override {
    // Only the byte count is kept: a span of 3 bytes records "3".
    record("SetClipboardImage", {std::to_string(png.size())});
    return status();
  }
  support::Result<std::vector<std::string>> ClipboardFiles() override {
    record("ClipboardFiles", {});
    return answer(files);
  }
  support::Status SetClipboardFiles(std::span<const std::string> paths) override {
    // The two iterators select the vector's range constructor, so each path becomes one argument
    // and an empty span records none.
    record("SetClipboardFiles", {paths.begin(), paths.end()});
    return status();
  }
  support::Status PlaySystemSound(uint8_t sound) override {
    record("PlaySystemSound", {std::to_string(sound)});
    return status();
  }
  support::Status SendNotification(std::string_view title, std::string_view body) override {
    record("SendNotification", {std::string(title), std::string(body)});
    return status();
  }
  support::Status OpenURL(std::string_view target) override {
    record("OpenURL", {std::string(target)});
    return status();
  }
  support::Result<platform::OpenDialogResult> OpenFiles(
      std::string_view title, std::span<const platform::DialogFilter> filters,
      bool allow_multiple) override {
    std::vector<std::string> args{std::string(title), allow_multiple ? "multiple" : "single"};
    // Filters follow the two fixed arguments: Name "Text" with Pattern "*.txt" is recorded as
    // "Text=*.txt" at index 2.
    for (const auto& f : filters) args.push_back(f.Name + "=" + f.Pattern);
    record("OpenFiles", std::move(args));
    return answer(openResult);
  }
  support::Result<platform::SaveDialogResult> SaveFile(
      std::string_view title, std::string_view suggested_name, std::string_view default_extension,
      std::span<const platform::DialogFilter> filters, std::string_view checkbox_label,
      bool checked) override {
    // The five fixed arguments are present even when their strings are empty, so filters start at
    // index 5.
    std::vector<std::string> args{std::string(title), std::string(suggested_name),
                                  std::string(default_extension), std::string(checkbox_label),
                                  checked ? "checked" : "unchecked"};
    for (const auto& f : filters) args.push_back(f.Name + "=" + f.Pattern);
    record("SaveFile", std::move(args));
    return answer(saveResult);
  }
  support::Status RevealPath(std::string_view cleaned_path) override {
    record("RevealPath", {std::string(cleaned_path)});
    return status();
  }
  support::Result<std::vector<uint8_t>> FileIconBGRA(std::string_view path, int size) override {
    record("FileIconBGRA", {std::string(path), std::to_string(size)});
    return answer(icon);
  }
  support::Status SetCursorShape(gfx::PointerCursor cursor) override {
    // The enum is stored as its number, so an expected value needs the same cast.
    record("SetCursorShape", {std::to_string(static_cast<int>(cursor))});
    return status();
  }
  support::Status SetCursorImage(const gfx::CursorImage& image) override {
    // The parameter hides the member named image, which keeps the clipboard answer and is not
    // touched.
    record("SetCursorImage", {});
    lastCursorImage = &image;
    return status();
  }

 private:
  void record(std::string op, std::vector<std::string> args) {
    std::scoped_lock lock(mu_);
    calls_.push_back({std::move(op), std::move(args)});
  }
  support::Status status() const {
    // The error is copied and failure stays set, so later calls fail too until the test clears it.
    if (failure) return support::Err(*failure);
    return support::Ok();
  }
  // Copies the field into the result, so changing the field later leaves results already returned
  // as they were.
  template <class T>
  support::Result<T> answer(const T& value) const {
    if (failure) return support::Err(*failure);
    return value;
  }

  // Mutable because Calls() is const and still has to lock.
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

// Installs a recording desktop for the life of the object.
class DesktopInstallation {
 public:
  DesktopInstallation() : desktop_(std::make_shared<RecordingDesktop>()) {
    platform::SetDesktopServices(desktop_);
  }
  // Clears the backend instead of putting back an earlier one, so installations should not be
  // nested.
  ~DesktopInstallation() { platform::SetDesktopServices(nullptr); }
  RecordingDesktop& operator*() { return *desktop_; }
  RecordingDesktop* operator->() { return desktop_.get(); }

 private:
  std::shared_ptr<RecordingDesktop> desktop_;
};

}  // namespace nodra::app::testing
