# Installation under a prefix (/usr for the Debian package):
#   bin/                       korbal, korbal-dbf, korbal-setup (and korbal-report)
#   share/korbal/              the installation sources korbal-setup and the
#                              first start of korbal make an installation from
#                              (../share/korbal from the programs' folder)
#   share/applications/        the desktop entry
#   share/icons/hicolor/       the icon, scalable and in PNG sizes

set(KORBAL_PROGRAMS korbal korbal-dbf korbal-setup)
if(TARGET korbal-report)
  list(APPEND KORBAL_PROGRAMS korbal-report)
endif()
install(TARGETS ${KORBAL_PROGRAMS} RUNTIME DESTINATION bin)

install(DIRECTORY install/ DESTINATION share/korbal)

install(FILES desktop/korbal.desktop DESTINATION share/applications)
install(FILES desktop/korbal.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES desktop/icons/${size}x${size}/korbal.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# The Debian package. Its dependencies are the shared libraries the programs
# link, found by dpkg-shlibdeps, plus what the programs load at run time:
# Qt's French translations.
set(KORBAL_PACKAGE_MAINTAINER "Korbal <korbal@localhost>"
    CACHE STRING "Maintainer field of the Debian package (name <address>)")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korbal)
set(CPACK_PACKAGE_VENDOR "Korbal")
set(CPACK_PACKAGE_CONTACT "${KORBAL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "gestion du fichier des abonnés d'une revue")
# The summary above is its first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Korbal gère le fichier des abonnés d'un éditeur de revues : adresses des
abonnés, commandes et règlements, abonnements au numéro, relances, clôture
de numéro, documents imprimés, fichiers de routage, requêtes SQL et
sauvegardes des dossiers. Les données sont des tables dBase III (DBF et
index NDX) partagées entre les postes.

Le paquet contient le programme korbal (menu Bureautique), l'outil en ligne
de commande korbal-dbf et korbal-setup, qui crée un dossier d'installation
avec les tables de référence postales et, au choix, un dossier de
démonstration. Au premier lancement, korbal propose de créer le dossier
d'installation ~/KORBAL.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORBAL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-dejavu-core, fonts-dejavu-extra")
include(CPack)
