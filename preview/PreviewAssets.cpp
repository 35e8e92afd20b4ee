/*
 * Builds the three paths and passes each to the application's matching loader.
 */
#include "PreviewAssets.h"

PreviewAssets LoadPreviewAssets(const base::AppLoaders& app, const std::string& folder)
{
    // An empty folder gives the bare file names; "preview" gives "preview/font.fnt".
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    PreviewAssets assets;
    assets.font = app.GfxLoadFont((prefix + kPreviewFontFile).c_str(), kPreviewCharacterSet);
    assets.backdrop = app.LoadRawImage((prefix + kPreviewBackdropFile).c_str());
    assets.movingPicture = app.LoadRawImage((prefix + kPreviewMovingPictureFile).c_str());
    return assets;
}
