#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "os/Descriptor.h"
#include "os/Owned.h"

// Whole files. After a failure errno says why.
namespace os {

/// Enough for any file that is read whole without a limit of its own; a caller that knows what the file holds
/// passes less.
inline constexpr size_t kWholeFileLimit = size_t{256} << 20;

/// Opens a regular file without ever waiting for a FIFO's writer or a device: `flags` and `mode` as for open(2),
/// with O_NONBLOCK, O_NOCTTY and O_CLOEXEC added. Anything that is not a regular file is closed again and fails
/// with EINVAL (EISDIR for a folder). `status`, when given, receives the file's.
Descriptor openRegularFile(const std::string& path, int flags, mode_t mode = 0, struct stat* status = nullptr);

/// A stream for reading a regular file, opened as above.
Owned<std::FILE, std::fclose> openRegularFileToRead(const std::string& path);

/// The bytes of a regular file of at most `limit` bytes, opened as above; a longer one fails with EFBIG.
std::optional<std::string> readFile(const std::string& path, size_t limit = kWholeFileLimit);
/// At most the first `count` bytes of a regular file, opened as above.
std::optional<std::string> readFileStart(const std::string& path, size_t count);

/// Replaces the file as a whole or leaves it untouched. A regular file keeps its permissions; a link at `path` is
/// replaced, not followed.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

/// The description of an errno value.
std::string describeError(int error);

}  // namespace os
