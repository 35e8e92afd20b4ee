#include "PreviewAssets.h"

#include "app/TrelvaneImageToolApp.h"

PreviewAssets LoadPreviewAssets(const std::string& folder)
{
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    const CTrelvaneImageToolApp& app = TheApp();
    PreviewAssets assets;
    assets.font = app.GfxLoadFont(prefix + kPreviewFontFile, kPreviewCharacterSet);
    assets.backdrop = app.LoadRawImage(prefix + kPreviewBackdropFile);
    assets.movingPicture = app.LoadRawImage(prefix + kPreviewMovingPictureFile);
    return assets;
}
