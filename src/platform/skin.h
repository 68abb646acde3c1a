#pragma once
#include <QString>

class QWidget;

// The skin component: a skin file is a Qt style sheet that restyles a window.
namespace platform {

class SkinFramework {
public:
    // Reads the skin; throws Failure when the file cannot be read.
    void LoadSkin(const QString& skinFile);
    // Applies the loaded skin to the window and its controls.
    void ApplyWindow(QWidget* window) const;

private:
    QString styleSheet_;
};

} // namespace platform
