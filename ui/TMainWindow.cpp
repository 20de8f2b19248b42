#include "ui/TMainWindow.h"

#include "calc/TMainForm.h"

#include <QAction>

TMainWindow::TMainWindow(QWidget* parent)
    : TMainWindowView(parent), form_(std::make_unique<TMainForm>(*this))
{
    QObject::connect(calculateAction, &QAction::triggered, this,
                     [this] { form_->calculateActionExecute(); });
    form_->FormCreate();
}

TMainWindow::~TMainWindow()
{
    form_->FormDestroy();
}
