// Layout files of the window toolkit: the XML a window, panel or device page
// is built from, with the toolkit's controls, the device picture controls
// and every attribute they take.
//
// Input: the layout.
#include <QString>

#include <cstddef>
#include <cstdint>

#include "qt_support.h"
#include "ui/controls/picture_controls.h"
#include "ui/toolkit/builder.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    m640::fuzz::SilenceLogs();
    m640::fuzz::EnsureApplication();
    static const bool registered = [] {
        tk::RegisterPictureControls();
        return true;
    }();
    (void)registered;

    const QString xml =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Every top-level control goes into one container, so the whole tree
    // goes with it.
    auto* root = new tk::CContainerUI(tk::CContainerUI::Kind::kCanvas);
    tk::CDialogBuilder builder;
    (void)builder.CreateFromString(xml, &tk::CreatePictureControl, root);
    (void)builder.GetWindowInfo();
    delete root->GetWidget();
    // Font elements fill the shared font table.
    tk::ResourceManager::Instance().RemoveAllFonts();
    return 0;
}
