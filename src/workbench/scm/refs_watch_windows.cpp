// Windows: the refs folders are stamped at every poll. The folder watcher there gives each folder
// its own thread and ReadDirectoryChangesW buffer, which for thousands of ref folders costs more
// than the stamps it saves; a single subtree watch on the refs folder would be the way there.
#include "workbench/scm/refs_watch.h"

namespace pelko {

bool RefsWatch::Watches(const std::string&) { return false; }

size_t RefsWatch::Budget() { return 0; }

}  // namespace pelko
