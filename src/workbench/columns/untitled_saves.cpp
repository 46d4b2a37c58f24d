// Untitled documents asking for their paths one after another, the least form of the explorer's
// "Save as" prompt they use, "Save All", and the open-files dialog run as a job.
#include <algorithm>

#include "base/file.h"
#include "base/path.h"
#include "navo/modules.h"
#include "workbench/app/application.h"
#include "workbench/columns/columns.h"
#include "workbench/files/local_path.h"

namespace pelko {

void Columns::askDocumentSaveAs(FolderWorkspace& ws, const DocumentPtr& doc) {
  if (ws.closed || !doc || doc->ViewClosed() || prompt_) return;
  prompt_ = FilePrompt{.root = ws.root, .action = "Save as", .doc = doc};
}

void Columns::queueUntitledSave(FolderWorkspace& ws, const DocumentPtr& doc) {
  bool queued = std::any_of(untitledSaves_.begin(), untitledSaves_.end(), [&](const UntitledSave& e) {
    return e.root == ws.root && e.doc->SameBuffer(doc.get());
  });
  if (!queued) untitledSaves_.push_back({ws.root, doc->Primary() ? doc->Primary() : doc});
  advanceUntitledSaves();
}

void Columns::advanceUntitledSaves() {
  if (prompt_ || app_.busy()) return;
  while (!untitledSaves_.empty()) {
    UntitledSave& e = untitledSaves_.front();
    FolderWorkspace* ws = app_.files().find(e.root);
    if (ws && !ws->closed && ws->containsDocument(e.doc.get()) && e.doc->Untitled()) {
      DocumentPtr view = e.doc;
      if (view->ViewClosed()) {
        for (const auto& col : ws->cols.columns) {
          for (const auto& d : col->tabs) {
            if (d->SameBuffer(e.doc.get()) && !d->ViewClosed()) view = d;
          }
        }
      }
      if (!view->ViewClosed()) {
        askDocumentSaveAs(*ws, view);
        return;  // the entry stays at the head until the document has a path
      }
    }
    untitledSaves_.erase(untitledSaves_.begin());
  }
}

void Columns::cancelFileOperation() {
  app_.keys().cancelCommandMacro();
  if (prompt_ && prompt_->action == "Save as" && prompt_->doc && prompt_->doc->Untitled())
    untitledSaves_.clear();
  prompt_.reset();
}

base::Status Columns::answerSaveAs(const std::string& path) {
  if (!prompt_ || prompt_->action != "Save as" || !prompt_->doc) return base::Fail("no save prompt is open");
  FolderWorkspace* found = app_.files().find(prompt_->root);
  if (found == nullptr || found->closed) return base::Fail("the folder is closed");
  std::string cleaned = base::filepath::Clean(path);
  if (auto st = validateLocalFile(cleaned); !st) {
    prompt_->err = st.error().Message();
    return st;
  }
  DocumentPtr doc = prompt_->doc;
  FolderWorkspace& ws = *found;
  std::string root =
      layoutRelative(localPathRules(), ws.root, cleaned).empty() ? base::filepath::Dir(cleaned) : ws.root;
  // The least form never replaces a file: asking before overwriting is the files topic's prompt.
  if (base::Exists(cleaned)) {
    prompt_->err = "file exists: " + cleaned;
    return base::Fail(prompt_->err);
  }
  std::string data = doc->Text();
  if (doc->UsesCRLF()) {
    std::string crlf;
    for (char ch : data) {
      if (ch == '\n') crlf += '\r';
      crlf += ch;
    }
    data = std::move(crlf);
  }
  if (auto st = base::WriteFileAtomic(cleaned, data); !st) {
    prompt_->err = st.error().Message();
    return st;
  }
  // The document takes the path and adopts the file just written as its saved state.
  doc->Relocate(root, cleaned);
  ws.docs.retarget(doc.get());
  if (auto st = doc->ObserveDisk(data, std::nullopt, true); !st) {
    prompt_->err = st.error().Message();
    return st;
  }
  prompt_.reset();
  scheduleFileLayout(ws);
  advanceUntitledSaves();
  return base::Ok();
}

void Columns::saveAll() {
  FolderWorkspace* ws = fileSpace();
  if (!ws || ws->closed) return;
  for (const DocumentPtr& doc : std::vector<DocumentPtr>(ws->docs)) {
    if (!doc->Dirty()) continue;
    if (doc->Untitled()) {
      untitledSaves_.push_back({ws->root, doc});
      continue;
    }
    if (auto st = saveFile(*ws, doc); !st) app_.reportError("Error: " + st.error().Message());
  }
  advanceUntitledSaves();
}

void Columns::chooseLocalFiles() {
  FolderWorkspace* ws = fileSpace();
  if (!ws || ws->closed || app_.busy()) return;
  std::string root = ws->root;
  // The columns' own dialog when a test sets one, else the window's (scripted in tests). The
  // framework has no file dialog on Linux (its SDL back end answers only scripted dialogs), so
  // without either the job ends "not supported on this platform".
  OpenDialog dialog = openDialog_;
  Application::OpenDialog window = app_.openDialog();
  app_.job("Choosing files…",
           [this, root, dialog, window](std::stop_token) -> base::Result<std::function<void()>> {
             std::vector<std::string> paths;
             if (dialog) {
               paths = TRY(dialog(root));
             } else if (!window) {
               return base::Fail(base::kNotSupported);
             } else {
               navo::OpenDialogOptions o;
               o.Title = "Open Files";
               o.DefaultPath = root;
               o.Multiple = true;
               paths = TRY(window(o));
             }
             return [this, root, paths = std::move(paths)] {
               FolderWorkspace* w = fileSpace();
               if (!w || w->closed || w->root != root) return;
               for (const std::string& path : paths) {
                 if (auto st = validateLocalFile(path); !st) {
                   app_.reportError("Open Files: " + st.error().Message());
                   continue;
                 }
                 if (auto doc = openFile(*w, path); !doc)
                   app_.reportError("Open Files: " + doc.error().Message());
               }
             };
           });
}

}  // namespace pelko
