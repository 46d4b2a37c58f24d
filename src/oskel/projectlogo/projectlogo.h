// Project logos: a small picture that stands for a project folder, local or on a remote host.
// Candidates are tried in a fixed order: conventional logo and favicon files, the icon named by
// the framework's project configuration, the icon a web page or layout file declares, and native
// application icons (Apple icon files and the app icon sets of Xcode asset catalogs). Nothing is
// written; every failure moves on to the next candidate.
//
// Safety: every name read from a project file is made project-relative before use and is joined
// to the project folder only when the result stays inside it, so a declared icon never makes the
// reader open a file outside the project. Reads are bounded (64 KiB for text, 64 MiB for
// pictures), pixel counts are checked before decoding, and a remote project costs a few
// exchanges with its host: existence checks and listings are batched per step.
#pragma once

#include <optional>
#include <string>

#include "navo/ui/paint/images.h"

namespace oskel::projectlogo {

// The logo of a project folder: a bitmap of at most 96 pixels on its longer side, or a parsed SVG
// drawing; nullopt when the project has no usable picture. Keeps no state; any thread.
std::optional<navo::ui::ImageSource> Load(const std::string& folder);

}  // namespace oskel::projectlogo
