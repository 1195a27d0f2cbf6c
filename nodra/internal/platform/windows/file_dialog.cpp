/*
 * Shows the system's open and save dialogs and returns the chosen paths as UTF-8. Both entry
 * points first refuse texts with a NUL, then do the rest inside withSTA: make the dialog, set it
 * up, show it and read the result. Setup comes before Show; the paths and the checkbox are read
 * after it. A cancelled dialog is a result, not an error, while a failing system call ends the
 * operation with a message that names the step. The COM objects are locals of the lambda and are
 * released when it ends.
 */
#include "nodra/internal/platform/windows/file_dialog.h"

#include <objbase.h>

#include <initializer_list>
#include <memory>

#include "nodra/internal/platform/windows/sta.h"
#include "nodra/internal/platform/windows/system.h"
#include "nodra/internal/platform/windows/utf16.h"
#include "support/utf.h"

namespace nodra::windows {

namespace {

// Lets a unique_ptr free text that the shell allocated with the COM task allocator, which plain
// delete must not touch.
struct coTaskMemFree {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

// Every "&" written twice, so that the label shows it instead of underlining
// the next letter.
std::string literalAmpersands(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    // "Save & close" becomes "Save && close"; a label that already has two comes out with four,
    // since it is to be shown as written.
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

// Texts no dialog can take (a NUL inside) are refused before a dialog is
// made, so that the refusal never depends on the system making one.
support::Status checkDialogTexts(std::initializer_list<std::string_view> texts,
                                 std::span<const DialogFilter> filters) {
  // A string_view carries its length, so find sees a NUL in the middle, where a C string would
  // silently end.
  auto holdsNul = [](std::string_view t) { return t.find('\0') != std::string_view::npos; };
  for (std::string_view t : texts) {
    if (holdsNul(t)) return support::Err(kErrTextHoldsNul);
  }
  for (const DialogFilter& f : filters) {
    if (holdsNul(f.Name) || holdsNul(f.Pattern)) return support::Err(kErrTextHoldsNul);
  }
  return support::Ok();
}

}  // namespace

// Turns each filter into two texts, name and pattern, and a spec that points at them. The specs
// own nothing, so the list must live as long as they are used.
support::Result<dialogFilterList> dialogFilters(std::span<const DialogFilter> filters) {
  dialogFilterList list;
  list.texts.reserve(filters.size() * 2);
  for (const DialogFilter& f : filters) {
    ASSIGN_OR_RETURN(std::wstring name, utf16z(f.Name));
    ASSIGN_OR_RETURN(std::wstring pattern, utf16z(f.Pattern));
    list.texts.push_back(std::move(name));
    list.texts.push_back(std::move(pattern));
  }
  // Only now that the texts no longer move.
  list.specs.reserve(filters.size());
  // Each filter takes two texts, so the second one uses texts[2] and texts[3]. A short string
  // keeps its characters inside itself, so pointers taken before the last push_back could be left
  // behind if the strings moved.
  for (size_t i = 0; i < list.texts.size(); i += 2) {
    list.specs.push_back({list.texts[i].c_str(), list.texts[i + 1].c_str()});
  }
  return list;
}

support::Status configureFileDialog(IFileDialog* dialog, std::string_view title,
                                    std::span<const DialogFilter> filters,
                                    FILEOPENDIALOGOPTIONS options) {
  FILEOPENDIALOGOPTIONS own = 0;
  RETURN_IF_ERROR(hresult(dialog->GetOptions(&own)), "windows: get file dialog options");
  // Adds to the options the dialog came with; setting the given ones alone would clear its
  // defaults.
  RETURN_IF_ERROR(hresult(dialog->SetOptions(own | options)), "windows: set file dialog options");
  if (!title.empty()) {
    ASSIGN_OR_RETURN(std::wstring wide, utf16z(title));
    RETURN_IF_ERROR(hresult(dialog->SetTitle(wide.c_str())), "windows: set file dialog title");
  }
  if (!filters.empty()) {
    ASSIGN_OR_RETURN(dialogFilterList list, dialogFilters(filters));
    RETURN_IF_ERROR(hresult(dialog->SetFileTypes(UINT(list.specs.size()), list.specs.data())),
                    "windows: set file dialog filters");
  }
  return support::Ok();
}

support::Result<std::string> shellItemPath(IShellItem* item) {
  wchar_t* raw = nullptr;
  const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &raw);
  // Takes ownership before the result is checked, so the text is freed on the error returns too.
  std::unique_ptr<wchar_t, coTaskMemFree> path(raw);
  RETURN_IF_ERROR(hresult(hr), "windows: get file system path");
  // A null text counts as 0 units, and the view over it is empty, so the result is an empty
  // string.
  const int units = path ? lstrlenW(path.get()) : 0;
  if (units > kMaxShellPathUnits) return support::Err("windows: file system path exceeds limit");
  return support::Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(path.get()), size_t(units)));
}

support::Result<std::vector<std::string>> dialogResults(IFileOpenDialog* dialog) {
  ComPtr<IShellItemArray> results;
  RETURN_IF_ERROR(hresult(dialog->GetResults(results.Put())), "windows: get open file results");
  DWORD count = 0;
  RETURN_IF_ERROR(hresult(results->GetCount(&count)), "windows: count open file results");
  // Checked before memory is reserved or an item fetched, so too large a selection is refused as a
  // whole.
  if (count > kMaxOpenResults) {
    return support::Err(support::Errorf("windows: open file result count {} exceeds limit", count));
  }
  std::vector<std::string> paths;
  paths.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    // One unreadable item fails the whole call, so a caller does not get a shorter list that looks
    // complete. The index in the message counts from 0.
    if (support::Status got = hresult(results->GetItemAt(i, item.Put())); !got) {
      return support::Err(
          support::Wrap(got.error(), fmt::format("windows: get open file result {}", i)));
    }
    ASSIGN_OR_RETURN(std::string path, shellItemPath(item.Get()));
    paths.push_back(std::move(path));
  }
  return paths;
}

// Asks the dialog for its customizing interface and adds one check button under kSaveCheckboxID.
// The returned pointer belongs to the same dialog and is kept until after Show, when
// saveDialogCheckboxState reads the button by that id.
support::Result<ComPtr<IFileDialogCustomize>> addSaveDialogCheckbox(IFileDialog* dialog,
                                                                    std::string_view label,
                                                                    bool checked) {
  ComPtr<IFileDialogCustomize> customize;
  RETURN_IF_ERROR(
      hresult(dialog->QueryInterface(__uuidof(IFileDialogCustomize), customize.PutVoid())),
      "windows: customize save file dialog");
  ASSIGN_OR_RETURN(std::wstring wide, utf16z(literalAmpersands(label)));
  RETURN_IF_ERROR(hresult(customize->AddCheckButton(kSaveCheckboxID, wide.c_str(), checked)),
                  "windows: add save checkbox");
  return customize;
}

support::Result<bool> saveDialogCheckboxState(IFileDialogCustomize* customize) {
  BOOL state = FALSE;
  RETURN_IF_ERROR(hresult(customize->GetCheckButtonState(kSaveCheckboxID, &state)),
                  "windows: read save checkbox");
  return state != FALSE;
}

support::Result<platform::OpenDialogResult> OpenFiles(std::string_view title,
                                                      std::span<const DialogFilter> filters,
                                                      bool multiple) {
  RETURN_IF_ERROR(checkDialogTexts({title}, filters));
  return withSTA([&]() -> support::Result<platform::OpenDialogResult> {
    ASSIGN_OR_RETURN(ComPtr<IFileOpenDialog> dialog,
                     createFileDialog<IFileOpenDialog>(kFileOpenDialogClass));
    RETURN_IF_ERROR(configureFileDialog(dialog.Get(), title, filters,
                                        multiple ? kOpenSeveralOptions : kOpenOneOptions));
    const HRESULT shown = dialog->Show(activeOwnerWindow());
    // Tested before the general check, which would turn a cancel into an error.
    if (shown == kDialogCancelled) return platform::OpenDialogResult{.Cancelled = true};
    RETURN_IF_ERROR(hresult(shown), "windows: show open file dialog");
    platform::OpenDialogResult result;
    // Several files come through GetResults, a single one through GetResult; either way they end
    // up in Paths.
    if (multiple) {
      ASSIGN_OR_RETURN(result.Paths, dialogResults(dialog.Get()));
      return result;
    }
    ComPtr<IShellItem> item;
    RETURN_IF_ERROR(hresult(dialog->GetResult(item.Put())), "windows: get open file result");
    ASSIGN_OR_RETURN(std::string path, shellItemPath(item.Get()));
    result.Paths.push_back(std::move(path));
    return result;
  });
}

support::Result<platform::SaveDialogResult> saveFile(
    std::string_view title, std::string_view suggested_name, std::string_view default_extension,
    std::span<const DialogFilter> filters, std::string_view checkbox_label, bool checked) {
  RETURN_IF_ERROR(
      checkDialogTexts({title, suggested_name, default_extension, checkbox_label}, filters));
  return withSTA([&]() -> support::Result<platform::SaveDialogResult> {
    ASSIGN_OR_RETURN(ComPtr<IFileSaveDialog> dialog,
                     createFileDialog<IFileSaveDialog>(kFileSaveDialogClass));
    ComPtr<IFileDialogCustomize> customize;
    // No label means no checkbox: customize stays null, and the read at the end goes by that.
    if (!checkbox_label.empty()) {
      ASSIGN_OR_RETURN(customize, addSaveDialogCheckbox(dialog.Get(), checkbox_label, checked));
    }
    RETURN_IF_ERROR(configureFileDialog(dialog.Get(), title, filters, kSaveOptions));
    if (!suggested_name.empty()) {
      ASSIGN_OR_RETURN(std::wstring name, utf16z(suggested_name));
      RETURN_IF_ERROR(hresult(dialog->SetFileName(name.c_str())), "windows: set save file name");
    }
    if (!default_extension.empty()) {
      ASSIGN_OR_RETURN(std::wstring extension, utf16z(default_extension));
      RETURN_IF_ERROR(hresult(dialog->SetDefaultExtension(extension.c_str())),
                      "windows: set save extension");
    }
    const HRESULT shown = dialog->Show(activeOwnerWindow());
    if (shown == kDialogCancelled) return platform::SaveDialogResult{.Cancelled = true};
    RETURN_IF_ERROR(hresult(shown), "windows: show save file dialog");
    platform::SaveDialogResult result;
    {
      ComPtr<IShellItem> item;
      RETURN_IF_ERROR(hresult(dialog->GetResult(item.Put())), "windows: get save file result");
      ASSIGN_OR_RETURN(result.Path, shellItemPath(item.Get()));
    }
    // The checkbox is read when there is one and a path came back; otherwise Checked keeps its
    // initial value.
    if (customize && !result.Path.empty()) {
      ASSIGN_OR_RETURN(result.Checked, saveDialogCheckboxState(customize.Get()));
    }
    return result;
  });
}

}  // namespace nodra::windows
