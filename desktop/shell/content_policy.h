// The content security policies that the app's scheme sends as a header
// with every answer, so they hold for whatever document an answer becomes.
// The page's document loaded by the shell without the scheme carries the
// page's policy in its head instead (page_document.h).
#pragma once

namespace desktop::shell {

// The page's: the page may write files through the shell, so nothing from
// outside may run or load in it, only the app's own scheme and the blobs
// the page makes.  Local files come from the same scheme, but as data of
// a type that cannot run (content_type.h).
inline constexpr const char* kPagePolicy =
    "default-src 'self' corvane:; script-src 'self' corvane:; style-src 'self' corvane:; "
    "img-src 'self' corvane: blob: data:; media-src 'self' corvane: blob:; font-src 'self' corvane:; "
    "connect-src 'self' corvane: blob:; worker-src 'self' blob:; object-src 'none'; frame-src 'none'; "
    "base-uri 'none'; form-action 'none'";

// Every other answer (local files, errors): shown as a document, it would
// run nothing and load nothing, in an origin of its own.
inline constexpr const char* kDataPolicy = "default-src 'none'; sandbox";

}  // namespace desktop::shell
