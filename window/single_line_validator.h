#pragma once
// A single-line box takes only the first line of what is pasted or dropped
// into it, as the platform's single-line edit always has: a line end in a
// value would start a line of its own in config.ini.

#include <QValidator>

class SingleLineValidator : public QValidator {
public:
    // refuseControls: any other control character is refused too (the edit
    // does not take place), for the boxes whose text is stored as it is.
    explicit SingleLineValidator(bool refuseControls, QObject* parent = nullptr)
        : QValidator(parent), m_refuseControls(refuseControls)
    {
    }

    State validate(QString& input, int& pos) const override;

private:
    bool m_refuseControls;
};
