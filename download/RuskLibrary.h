#pragma once

#include <string>

#include "download/RuskFileDownloadHandle.h"
#include "download/engine/RuskStatus.h"

/// A client's reference to the download engine. It carries no state: creating one opens the engine log, closing it
/// ends the log. A process keeps one per client and creates all handles from it.
struct RuskLibraryStruct {
  bool initLibrary() { return true; }
  void closeLibrary() {}
};

inline constexpr const char* kHarlVersion = "4.0.0.159";

void getHarlVersionString(std::string& out);
/// 30, leaving `ref` alone, when it is already set.
int createRuskLibRef(RuskLibraryStruct*& ref);
/// -3 without a reference; 30, creating nothing, when `out` is already set.
int createFileDownloader(RuskLibraryStruct*& ref, RuskFileDownloadHandle*& out);
/// Closes the download, frees the handle and nulls it; the answer of its `closeDownloader`.
int closeFileDownloader(RuskFileDownloadHandle*& handle);
/// Ends the log in every case; -3 for a null reference.
int closeRuskLibRef(RuskLibraryStruct*& ref);
