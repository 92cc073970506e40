#pragma once

#include "model/work_folder.h"
#include "report_windows/report_component.h"
#include "sql/query.h"
#include "ui/form.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace korbal::entry {
struct EntryState;
}

namespace korbal::report_windows {

//! A current value of the entry window that a report's statements insert.
enum class EntryValue { Account, Deposit, Order, Subscriber };

//! The values of the entry window a report reads, each checked: present and
//! made of digits only, so that it can stand unquoted in a statement.
struct CurrentValues {
    std::string account;    //!< SVGNOCOMPTE
    std::string deposit;    //!< SVGNODEPOT
    std::string order;      //!< SVGNOCDE
    std::string subscriber; //!< SVGNOABO
};

//! Takes the values `needed` from the entry state, trimmed, and the others
//! that are numbers. The message to show instead of running a statement
//! when a needed one is empty ("Aucun compte sélectionné ...") or is not a
//! number; nullopt when all are good.
std::optional<std::string> checkValues(const entry::EntryState& state, const std::vector<EntryValue>& needed,
                                       CurrentValues& out);

//! The installation's folders of the report templates ("report") and of
//! the letter templates ("courrier").
std::filesystem::path reportFolder();
std::filesystem::path letterFolder();

//! The buttons "Définir" (`define`) and "Afficher" (`show`, the default)
//! side by side at the foot of a report window's `column`.
void addDefineShowButtons(QWidget* client, QVBoxLayout* column, QPushButton*& define, QPushButton*& show);

//! The pattern of the report windows that the entry window opens: a heading,
//! "Définir" (Button1) and "Afficher" (Button2), one or two queries bound
//! to the report component under their data set names.
//!
//! Each time the window becomes active its statements are built again from
//! the entry window's current values and its queries opened. A value that
//! is missing or not a number is said in French and the queries stay
//! closed; so does a statement the SQL engine refuses (its error shown).
//! The same failure is not said again at once when the window comes back
//! from its own message box: "Afficher" says it again and shows nothing.
//! "Définir" loads the template and opens the designer, "Afficher" loads it
//! and opens the preview; either way the window closes afterwards, and
//! closing it closes its queries.
class ReportWindow : public ui::Form {
public:
    //! `dataSets` are the names Query1 (and Query2 when there are two) are
    //! bound under.
    ReportWindow(const char* name, const char* caption, const char* heading, std::vector<std::string> dataSets,
                 std::vector<EntryValue> needed);
    ~ReportWindow() override;

    //! The entry window's state the statements read.
    void SetEntryState(const entry::EntryState& state) { m_state = &state; }
    //! The queries work in the open dossier.
    void RegisterWith(model::WorkFolder& folder);

    QLabel* Label1 = nullptr;       //!< the heading
    QPushButton* Button1 = nullptr; //!< "Définir"
    QPushButton* Button2 = nullptr; //!< "Afficher"
    TQuery Query1;
    TQuery Query2;
    reportwin::ReportComponent frxReport1;

    void FormActivate();
    void Button1Click();
    void Button2Click();
    void FormClose();

    //! The statements of the queries, in order, for checked values.
    virtual std::vector<std::string> Statements(const CurrentValues& values) const = 0;
    //! The template file loaded by "Définir" and "Afficher".
    virtual std::filesystem::path TemplatePath() const = 0;

    //! Whether the queries are open on the current values.
    bool Prepared() const { return m_prepared; }
    //! What stopped the last preparation (a message, or the statements the
    //! engine refused); empty after a success.
    const std::string& Failure() const { return m_failure; }

protected:
    //! The column where a window puts its own controls, between the
    //! heading and the buttons.
    QVBoxLayout* Controls = nullptr;
    //! Before "Définir" and "Afficher" load the template.
    virtual void BeforeLoad() {}

private:
    std::vector<TQuery*> queries();
    void closeQueries();
    //! Loads the template and runs `show`, then closes the window.
    void loadAnd(bool design);

    const entry::EntryState* m_state = nullptr;
    std::vector<std::string> m_dataSets;
    std::vector<EntryValue> m_needed;
    std::vector<model::WorkFolder::Registration> m_registrations;
    bool m_prepared = false;
    std::string m_failure;
    std::string m_failureShown; //!< the failure last said to the operator
};

namespace reporttext {
inline const char* const Define = "Définir";
inline const char* const Show = "Afficher";
inline const char* const NoAccount =
    "Aucun compte sélectionné : choisissez d'abord le compte de la revue (menu « Comptes », « Selection de "
    "Compte »).";
inline const char* const NoDeposit = "Aucun numéro de dépôt : le compte sélectionné n'en a pas.";
inline const char* const NoOrder =
    "Aucune commande sélectionnée : créez ou ouvrez d'abord la commande (Entrée sur la commande).";
inline const char* const NoSubscriber = "Aucun abonné sélectionné : choisissez d'abord l'abonné dans la liste.";
//! %1: what the number is of ("de compte", "d'abonné" ...), %2: the value.
inline const char* const NotANumber = "Le numéro %1 « %2 » n'est pas un nombre : l'état ne peut être préparé.";
} // namespace reporttext

} // namespace korbal::report_windows
