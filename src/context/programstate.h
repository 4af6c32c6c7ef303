#pragma once

#include "common/period.h"
#include "db/dberror.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// One service that is worked with (a row of Uslugi with OTOBR true).
struct TVidUslugi {
    int IDUSL = 0;
    QString NAME;
    QString KRATKO;
    QString OSNOVA; // the Client column the charge is based on: KOL, OB_PL or ZH_PL
};

// The program state, read at start-up and held for the whole run.
struct ProgramState {
    QString DatabasePath;
    QString ProgramTitle;
    // The current period: the PERIOD of the last Service row, read at start and moved by the
    // month transition (here or on another workstation). Empty when no database is open or the
    // row holds no "MM.YYYY" (a damaged base): what needs the period refuses then (period()).
    std::optional<Period> CurrentPeriod;
    Period period() const {
        if (!CurrentPeriod)
            throw DbError(QStringLiteral("Текущий период в базе не записан или записан неверно "
                                         "(нужен ММ.ГГГГ в последней строке таблицы Service). "
                                         "Обратитесь к администратору."));
        return *CurrentPeriod;
    }
    // "MM.YYYY", empty without a period.
    QString periodText() const { return CurrentPeriod ? CurrentPeriod->toText() : QString(); }
    std::vector<TVidUslugi> ShownServices; // ascending IDUSL
    QString DocIdPrefix;
    QString DocNumberPrefix;
    int ColourExcluded = 0;
    bool ChargeBenefits = false;
    bool ConfirmClose = false;
    // the first status-bar panel ("Период расчета " + period), empty when it was not added
    QString PeriodPanelText;
    static QString periodPanel(const QString& period) {
        return QStringLiteral("Период расчета ") + period;
    }
    // The current period is read as the database records it (at start, or after a month
    // transition here or on another workstation); the panel, where it is shown, follows.
    void readPeriod(const QString& recorded) {
        CurrentPeriod = Period::parse(recorded);
        if (!PeriodPanelText.isEmpty())
            PeriodPanelText = periodPanel(recorded);
    }
    QDate NoticePrintDate;
};
