#pragma once

#include <string_view>

// Messages of the report engine, exactly as shown.
namespace korbal::reports::text {
inline constexpr std::string_view XmlError = "Modèle « %s » illisible, ligne %d : %s";
inline constexpr std::string_view NotATemplate = "Le fichier « %s » n'est pas un modèle d'état";
inline constexpr std::string_view UnknownElement = "Modèle « %s », ligne %d : élément <%s> inconnu";
inline constexpr std::string_view BadValue = "Modèle « %s », ligne %d : valeur « %s » incorrecte pour %s";
inline constexpr std::string_view TwiceBand = "Modèle « %s », ligne %d : la bande <%s> est déjà définie";
inline constexpr std::string_view NoDataSetName = "Modèle « %s », ligne %d : la bande <%s> ne nomme pas son jeu de données";
inline constexpr std::string_view CannotRead = "Impossible de lire le modèle « %s »";
inline constexpr std::string_view CannotWrite = "Impossible d'enregistrer le modèle « %s » : %s";
inline constexpr std::string_view UnknownDataSet = "Modèle « %s » : le jeu de données « %s » n'est pas lié à l'état (%s)";
inline constexpr std::string_view UnknownField = "Modèle « %s » : le champ « %s » n'existe pas dans le jeu de données « %s » (%s)";
inline constexpr std::string_view BadReference = "Modèle « %s » : référence « [%s] » incorrecte (%s)";
inline constexpr std::string_view UnclosedReference = "Modèle « %s » : crochet non fermé dans « %s »";
inline constexpr std::string_view CannotWritePdf = "Impossible d'écrire le fichier PDF « %s »";
inline constexpr std::string_view CannotPrint = "Impossible d'imprimer : l'imprimante ne répond pas";
inline constexpr std::string_view CannotWriteImage = "Impossible d'écrire l'image « %s »";
inline constexpr std::string_view CannotReadPrepared = "Impossible de lire l'état préparé « %s »";
inline constexpr std::string_view NotPrepared = "Le fichier « %s » n'est pas un état préparé";
inline constexpr std::string_view CannotWritePrepared = "Impossible d'enregistrer l'état préparé « %s »";
} // namespace korbal::reports::text
