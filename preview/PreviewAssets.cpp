#include "PreviewAssets.h"

PreviewAssets LoadPreviewAssets(const base::AppLoaders& app, const std::string& folder)
{
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    PreviewAssets assets;
    assets.font = app.GfxLoadFont(prefix + kPreviewFontFile, kPreviewCharacterSet);
    assets.backdrop = app.LoadRawImage(prefix + kPreviewBackdropFile);
    assets.movingPicture = app.LoadRawImage(prefix + kPreviewMovingPictureFile);
    return assets;
}
