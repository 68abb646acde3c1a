#pragma once
// The main window with its panels, and what the window tests ask of it.
#include "filelist/filelistpanel.h"
#include "preview/effectspanel.h"
#include "samples/samplespanel.h"
#include "shell/form1.h"
#include "shell/outputdestination.h"

#include <QStringList>

// The list's entries, in order.
inline QStringList Listed(Form1& form)
{
    return form.session.inputs()->paths();
}

// Selects the list's entry at 0-based `row`, as a click on it does.
inline void SelectRow(Form1& form, int row)
{
    form.session.selection()->select(form.session.inputs()->index(row), QItemSelectionModel::ClearAndSelect);
}
