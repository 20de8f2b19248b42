#pragma once

#include "ui/TMainWindowView.h"

#include <memory>

class TMainForm;

// The main window: the widgets of TMainWindowView with the window logic
// (TMainForm) bound to them. Creating it runs the logic's start-up
// (FormCreate); "OK" runs calculateActionExecute; destroying it runs
// FormDestroy, which releases the process-wide debug objects.
class TMainWindow : public TMainWindowView {
public:
    explicit TMainWindow(QWidget* parent = nullptr);
    ~TMainWindow() override;

    TMainForm& form() { return *form_; }

private:
    std::unique_ptr<TMainForm> form_;
};
