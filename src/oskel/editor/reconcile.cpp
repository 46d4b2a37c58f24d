// Saving a document and reconciling it with the disk: the prepared save request, recording a finished save,
// the disk check that reloads a clean buffer as one undoable step or marks a conflict, and moving a document
// to a new path.
#include "base/crypto.h"
#include "oskel/editor/disk_text.h"
#include "oskel/editor/document.h"
#include "oskel/vfs/vfs.h"

namespace oskel::editor {
namespace {

std::string rawDigest(std::string_view data) {
  base::Sha256 h;
  h.Update(data);
  return h.Digest();
}

// The current buffer as the bytes a save writes, and the snapshot they were made from.
PreparedSave encodeBuffer(DocumentCore& c) {
  PreparedSave req;
  req.snap = c.buf->Snapshot();
  req.Data = EncodeSave(req.snap.String(), c.crlf);
  req.CRLF = c.crlf;
  return req;
}

}  // namespace

base::Result<PreparedSave> Document::PrepareSave() {
  DocumentCore& c = core();
  if (c.path.empty()) return base::Fail("choose a path with Save As before saving");
  if (state_->Conflict || state_->Missing) {
    return base::Fail("file changed on disk; reload or resolve the conflict before saving");
  }
  if (state_->scopeErr) return base::Fail(*state_->scopeErr);
  c.observe();
  PreparedSave req = encodeBuffer(c);
  req.Root = state_->Root;
  req.Path = c.path;
  req.Expected = base::HexEncode(c.diskHash);
  req.expectedPath = state_->scopePath;
  return req;
}

PreparedSave Document::ExportSave() {
  DocumentCore& c = core();
  c.observe();
  // Root, Path and Expected are the caller's: an Expected left empty never matches a file, so a forgotten one
  // refuses the write instead of overwriting anything.
  return encodeBuffer(c);
}

void Document::Saved(const PreparedSave& req) {
  DocumentCore& c = core();
  c.savedSnap = req.snap;
  c.saved = req.snap.Version();
  c.diskCRLF = req.CRLF;
  c.diskHash = rawDigest(req.Data);
  state_->Saving = false;
  state_->Conflict = false;
  state_->Missing = false;
  c.shown->Mark();
}

base::Status Document::ObserveDisk(std::string_view data, const std::optional<base::Error>& readErr,
                                   bool force) {
  DocumentCore& c = core();
  // A locked document ignores the disk; so does a closed view, which no longer shows the text.
  if (c.readOnly || closedAny()) return base::Ok();
  if (readErr) {
    state_->Missing = base::Is(*readErr, base::kNotExist);
    state_->Conflict = true;
    return base::Fail(*readErr);
  }
  std::string digest = rawDigest(data);
  if (!force && digest == c.diskHash) {
    state_->Conflict = false;
    state_->Missing = false;
    return base::Ok();
  }
  if (!force && (c.dirty() || state_->Saving)) {
    // Unsaved edits or a save under way are never replaced by what another program wrote.
    state_->Conflict = true;
    return base::Ok();
  }
  base::Result<DiskText> text = DecodeDisk(data);
  if (!text) {
    state_->Conflict = true;
    return base::Fail(text.error());
  }
  // Every view with Vim on forgets its pending keys, mode and recorded insert: they refer to the old text.
  for (EditorView* v : c.views) {
    if (!v->vimEngine.enabled()) continue;
    const float viewH = v->vimEngine.vim.viewH;
    v->vimEngine.vim = VimState{};
    v->vimEngine.vim.viewH = viewH;
  }
  c.hist.group = kGroupNone;
  c.observe();
  live()->edit({TextEdit{0, c.hist.snap.Len(), std::move(text->text)}}, live()->sel.anchor,
               live()->sel.caret);
  c.crlf = c.diskCRLF = text->crlf;
  c.savedSnap = c.buf->Snapshot();
  c.saved = c.savedSnap.Version();
  c.diskHash = std::move(digest);
  state_->Conflict = false;
  state_->Missing = false;
  c.shown->Mark();
  return base::Ok();
}

void Document::Relocate(const std::string& root, const std::string& path) {
  DocumentCore& c = core();
  if (path != c.path) {
    if (state_->changes) state_->changes->HeadMoved();
    CloseChange();
    if (c.hl) c.hl->Close();
    c.hl = std::make_unique<highlight::Highlighter>(highlight::LexerFor(path), c.notify);
  }
  state_->Root = root;
  c.path = path;
  c.shown->Mark();
  state_->scopePath.clear();
  state_->scopeRoot.clear();
  state_->scopeErr.reset();
  if (!vfs::IsRemote(root)) {
    base::Result<Checked> chk = ValidatePath(root, path);
    if (chk) {
      state_->scopeRoot = chk->root;
      state_->scopePath = chk->path;
    } else {
      state_->scopeErr = chk.error();
    }
  }
  state_->Conflict = false;
  state_->Missing = false;
  Focus();
}

}  // namespace oskel::editor
