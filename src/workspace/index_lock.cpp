/*
 * Builds a replacement index beside the real one: Create, then Fill, then Publish; a lock dropped
 * earlier removes its own file.
 */
#include "workspace/index_lock.h"

namespace workspace {

base::Result<std::unique_ptr<IndexLock>> IndexLock::Create(const std::string& path, uint32_t mode) {
  base::CreatedFile file = TRY(base::CreatedFile::CreateNew(path, mode));
  return std::unique_ptr<IndexLock>(new IndexLock(std::move(file)));
}

IndexLock::~IndexLock() {
  file_.Reset();
  if (!published_ && Ours()) (void)base::Remove(file_.Path());
}

base::Status IndexLock::Fill(std::string_view data) {
  TRY(file_.Rewrite(data));
  TRY(file_.Sync());
  return file_.Close();
}

bool IndexLock::Ours() const { return file_.StillAt(file_.Path()); }

base::Status IndexLock::Publish(const std::string& index) {
  TRY(base::Rename(file_.Path(), index));
  // Set only after the rename succeeds, so a failed Publish still leaves cleanup to the
  // destructor.
  published_ = true;
  return base::Ok();
}

}  // namespace workspace
