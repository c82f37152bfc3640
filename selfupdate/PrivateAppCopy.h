#pragma once

#include <string>

namespace norvu::Hearthcore {

/// Copies the app bundle `source` to `destination`, a path in a folder that other users may write to. Whatever is
/// at `destination` goes first (a link itself, not what it points to); the bundle's folder is then made afresh by
/// this process, readable by its owner only, and checked to be a real folder that the effective user owns before
/// anything is written into it, so nobody else can plant or swap what is run from there. False when any of that
/// fails; a partial copy is removed.
bool copyAppToPrivateFolder(const std::string& source, const std::string& destination);

}  // namespace norvu::Hearthcore
