#pragma once

#include "storage/errors.h"

#include <string_view>

namespace korbal {

//! Errors of the SQL layer: statements SQLite refuses, tables it cannot
//! reach, writes the table engine refuses. what() is the text the result
//! window shows after the class name.
class ESqlError : public KorbalError {
public:
    using KorbalError::KorbalError;
    //! The class name as the query windows show it ("%s: %s.").
    static constexpr std::string_view ClassName = "ESqlError";
};

namespace sqlmsg {
inline constexpr std::string_view SeveralStatements = "Une seule instruction SQL est permise à la fois";
inline constexpr std::string_view EmptyStatement = "Aucune instruction SQL";
inline constexpr std::string_view NotAQuery = "L'instruction ne renvoie pas de résultat";
inline constexpr std::string_view NoResult = "L'instruction doit être exécutée, elle ne renvoie pas de résultat";
inline constexpr std::string_view FieldExists = "Le champ %s existe déjà dans la table %s";
inline constexpr std::string_view AlterSyntax = "Instruction ALTER TABLE non reconnue : %s";
inline constexpr std::string_view UnknownType = "Type de champ non reconnu : %s";
inline constexpr std::string_view MemoNotSupported = "La table %s contient un champ mémo";
inline constexpr std::string_view RowidChange = "Le numéro d'enregistrement ne peut pas être modifié";
inline constexpr std::string_view NoDestination = "Nom de la table de destination manquant";
inline constexpr std::string_view NoSource = "Aucune requête source";
inline constexpr std::string_view InvalidDate = "Date invalide : %s";
inline constexpr std::string_view StatementRefused =
    "L'instruction %s n'est pas permise : une requête ne porte que sur les tables du dossier";
inline constexpr std::string_view FunctionRefused =
    "La fonction %s n'est pas permise : une requête ne porte que sur les tables du dossier";
} // namespace sqlmsg

} // namespace korbal
