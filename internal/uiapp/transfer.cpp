// The data-transfer actions behind the settings window's data rows: export
// the history to a password-sealed archive, import such an archive, import
// Ditto's history. The dialogs and the look for Ditto's database run here on
// the user-interface thread; the long work runs on the transfer task, so that
// every window keeps painting while it runs.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/i18n/i18n.h"
#include "internal/imps/imps.h"
#include "internal/uiapp/app.h"
#include "internal/xfer/xfer.h"
#include "nodra/app/files.h"

namespace kavri::uiapp {

namespace {

constexpr std::string_view kKeepAwakeReason = "transfer";

std::vector<nodra::app::FileFilter> archiveFilter() { return {{"KAVRIFR", "*.kavrifr"}}; }

// The one chosen file of an open dialog; none when it was cancelled or failed.
std::optional<std::string> chooseOne(std::string_view title,
                                     std::vector<nodra::app::FileFilter> filters) {
  nodra::app::OpenFileOptions o;
  o.Title = std::string(title);
  o.Filters = std::move(filters);
  o.AllowMultiple = false;
  auto chosen = nodra::app::OpenFiles(o);
  if (!chosen || chosen->empty() || chosen->front().empty()) return std::nullopt;
  return chosen->front();
}

}  // namespace

void App::startTransfer(bool ditto, std::function<void()> release,
                        std::function<std::function<void()>()> work) {
  // The last transfer has ended (its outcome came back): its thread is done
  // or just returning.
  if (transfer_.joinable()) transfer_.join();
  transferBusy_ = true;
  importBusy_ = ditto;
  transfer_ = std::thread([this, posts = posts_, life = std::weak_ptr<const int>(life_),
                           work = std::move(work), release = std::move(release)] {
    std::function<void()> outcome = work();
    if (release) release();
    // Dropped after the stop: the program is ending, and stopAll waits here.
    posts->postToApplication([this, life, outcome = std::move(outcome)] {
      if (life.expired()) return;
      {
        std::scoped_lock lock(progressMu_);
        progress_.reset();
      }
      transferBusy_ = false;
      importBusy_ = false;
      outcome();
      main.Refresh();
      invalidate();
    });
  });
}

void App::takeImportProgress() {
  std::optional<imps::Report> latest;
  {
    std::scoped_lock lock(progressMu_);
    latest = std::exchange(progress_, std::nullopt);
    progressPosted_ = false;
  }
  if (!latest || !transferBusy_) return;
  importReport = std::move(*latest);
  invalidate();
}

void App::exportData(const std::string& password) {
  if (password.empty() || transferBusy_ || !Store) return;
  nodra::app::SaveFileOptions o;
  o.Title = std::string(i18n::T("export_data"));
  o.SuggestedName = "kavri-transfer.kavrifr";
  o.DefaultExtension = "kavrifr";
  o.Filters = archiveFilter();
  auto chosen = nodra::app::SaveFile(o);
  if (!chosen || chosen->empty()) return;
  std::function<void()> release = holdAwake(std::string(kKeepAwakeReason));
  startTransfer(false, std::move(release),
                [this, store = Store, path = std::move(*chosen), password] {
                  const xfer::ExportResult r = xfer::Export(*store, path, password);
                  return std::function<void()>([this, r] {
                    if (r.error) {
                      transferReport = xfer::Report{};
                      transferWarn = r.error->Message();
                    } else {
                      transferReport = xfer::Report{r.written, r.excluded, 0};
                      transferWarn.clear();
                    }
                  });
                });
}

void App::pickImportFile(const std::string& password) {
  if (transferBusy_) return;
  if (auto path = chooseOne(i18n::T("import_data"), archiveFilter())) importData(*path, password);
}

void App::importData(const std::string& path, const std::string& password) {
  if (path.empty() || password.empty() || transferBusy_ || !Store) return;
  std::function<void()> release = holdAwake(std::string(kKeepAwakeReason));
  startTransfer(false, std::move(release), [this, store = Store, path, password] {
    const xfer::ImportResult r = xfer::ImportXfer(*store, path, password, false);
    return std::function<void()>([this, r] {
      if (r.error) {
        transferReport = xfer::Report{};
        transferWarn = r.error->Message();
      } else {
        transferReport = xfer::Report{r.imported, r.skipped, r.failed};
        transferWarn.clear();
      }
    });
  });
}

void App::openImport() {
  if (transferBusy_ || !Store) return;
  std::string path;
  if (auto found = imps::DiscoverSources({}); !found.empty()) {
    path = found.front().Path;  // the newest
  } else if (auto chosen =
                 chooseOne(i18n::T("third_party_import_choose"),
                           {{std::string(i18n::T("third_party_import_file_type")), "*.db"}})) {
    path = std::move(*chosen);
  } else {
    return;
  }
  if (!imps::CanImport(path)) {
    imps::Report refused;
    refused.Source = path;
    refused.Warnings = {std::string(i18n::T("third_party_import_not_detected"))};
    importReport = std::move(refused);
    invalidate();
    return;
  }
  // The running import's report, nothing counted yet.
  importReport = imps::Report{};
  invalidate();
  startTransfer(true, nullptr,
                [this, store = Store, dir = DataDir, path, posts = posts_,
                 life = std::weak_ptr<const int>(life_)] {
                  // The task's progress: the latest report waits in the slot; one repaint
                  // is posted while it waits.
                  const imps::Progress progress = [this, posts, life](imps::Report r) {
                    bool post = false;
                    {
                      std::scoped_lock lock(progressMu_);
                      progress_ = std::move(r);
                      post = !std::exchange(progressPosted_, true);
                    }
                    if (post) {
                      posts->postToApplication([this, life] {
                        if (!life.expired()) takeImportProgress();
                      });
                    }
                  };
                  imps::ImportResult r = imps::Import(*store, dir, path, progress);
                  return std::function<void()>([this, r = std::move(r), path] {
                    if (r.Error) {
                      imps::Report failed;
                      failed.Source = path;
                      failed.Warnings = {r.Error->Message()};
                      importReport = std::move(failed);
                    } else {
                      importReport = r.Report;
                    }
                  });
                });
}

}  // namespace kavri::uiapp
