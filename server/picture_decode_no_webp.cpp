// The WebP decoder of a build whose program reads no WebP (the Windows one): a WebP upload is
// refused as unreadable, so the service stores no picture its program cannot show.
#include "server/picture_decoders.h"

namespace velkor::server {

PictureVerdict decode_webp(std::string_view) { return PictureVerdict::Unreadable; }

}  // namespace velkor::server
