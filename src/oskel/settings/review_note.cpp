/*
 * Converts one review note to and from a JSON object under the same key names; the writer omits
 * empty or false optional fields, so the reader restores an equal note only into a
 * default-constructed one.
 */
#include "oskel/settings/review_note.h"

namespace oskel::settings {

base::Json ToJson(const ReviewNote& v) {
  base::Json j = base::Json::object();
  base::SetIfNotEmpty(j, "id", v.ID);
  base::SetIfNotEmpty(j, "layer", v.Layer);
  j["path"] = v.Path;
  base::SetIfNotEmpty(j, "commit", v.Commit);
  base::SetIfTrue(j, "staged", v.Staged);
  base::SetIfTrue(j, "oldSide", v.OldSide);
  // Written even when 0, unlike the optional fields: a default note still yields "path", "from",
  // "to" and "text".
  j["from"] = v.From;
  j["to"] = v.To;
  base::SetIfTrue(j, "diff", v.Diff);
  base::SetIfNotEmpty(j, "snippet", v.Snippet);
  base::SetIfNotEmpty(j, "lines", v.Lines);
  j["text"] = v.Text;
  return j;
}

base::Status FromJson(const base::Json& j, ReviewNote& out) {
  // Null counts as an absent note and succeeds with out untouched; an array or string fails below.
  if (j.is_null()) return base::Ok();
  if (!j.is_object()) return base::Fail("json: review note: expected object");
  // The first failing read ends the function, so out may then hold a mix of new and earlier
  // values.
  TRY(base::Read(j, "id", out.ID));
  TRY(base::Read(j, "layer", out.Layer));
  TRY(base::Read(j, "path", out.Path));
  TRY(base::Read(j, "commit", out.Commit));
  TRY(base::Read(j, "staged", out.Staged));
  TRY(base::Read(j, "oldSide", out.OldSide));
  TRY(base::Read(j, "from", out.From));
  TRY(base::Read(j, "to", out.To));
  TRY(base::Read(j, "diff", out.Diff));
  TRY(base::Read(j, "snippet", out.Snippet));
  TRY(base::Read(j, "lines", out.Lines));
  TRY(base::Read(j, "text", out.Text));
  return base::Ok();
}

}  // namespace oskel::settings
