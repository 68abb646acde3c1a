#pragma once
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

// The system around the program: its browser and file manager, its folders and chance.
namespace platform {

class Desktop {
public:
    virtual ~Desktop() = default;
    // Opens a web page in the browser or a folder in the file manager (no shell involved).
    virtual bool openUrl(const QUrl& url) = 0;
};

Desktop& desktop();
std::unique_ptr<Desktop> setDesktop(std::unique_ptr<Desktop> replacement);

// The user's desktop folder without a closing separator; empty when there is none.
QString desktopFolder();

// The folder of the executable, without a closing separator; tests may point it elsewhere.
QString programFolder();
void setProgramFolder(const QString& folder);

// A number in [0, 1); tests replace the source to force either branch.
double randomUnit();
void setRandomSource(std::function<double()> source);

} // namespace platform
