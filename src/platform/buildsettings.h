#pragma once
#include <QString>

// The maker's addresses, fixed when the program is built.
namespace platform {
QString homePage();      // empty: the home page is never opened
QString contactPage();
QString supportEmail();
}
