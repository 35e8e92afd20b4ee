// The files the preview shows, read with the application's own loaders.
#pragma once

#include "PreviewCharacterSet.h"
#include "PreviewComposer.h"

#include "base/ModuleEntryPoints.h"

#include <string>

inline constexpr const char* kPreviewFontFile = "font.fnt";
inline constexpr const char* kPreviewBackdropFile = "dunmerrow.img";
inline constexpr const char* kPreviewMovingPictureFile = "tavro.img";

// Loads "font.fnt" (cut for kPreviewCharacterSet), "dunmerrow.img" and
// "tavro.img" from folder, "." being the current directory, with the
// application object's loaders. A file that is missing or cannot be used
// gives null; the caller owns what is loaded (a PreviewThread takes it over
// on Start).
PreviewAssets LoadPreviewAssets(const base::AppLoaders& app, const std::string& folder = ".");
