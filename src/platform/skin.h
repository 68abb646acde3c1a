#pragma once
#include <QString>

class QWidget;

// The skin component: a skin file is a Qt style sheet that restyles a window.
namespace platform {

class SkinFramework {
public:
    // Reads the skin; throws Failure when the file cannot be read.
    void LoadSkin(const QString& skinFile, const QString& iniName);
    void setApplyOptions(int options) { applyOptions_ = options; }
    int applyOptions() const { return applyOptions_; }
    void setEnableThemes(bool on) { themes_ = on; }
    void setFlatStyle(bool on) { flat_ = on; }
    // Applies the loaded skin to the window and its controls.
    void ApplyWindow(QWidget* window) const;

private:
    QString styleSheet_;
    int applyOptions_ = 0;
    bool themes_ = false;
    bool flat_ = false;
};

} // namespace platform
