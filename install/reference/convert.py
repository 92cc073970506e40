#!/usr/bin/env python3
"""Converts the published postal data into the compact files korbal-setup reads.

Usage (in a scratch folder, with network):
    npm pack codes-postaux@4.1.2 i18n-iso-countries@7.14.0
    install/reference/convert.py codes-postaux-4.1.2.tgz i18n-iso-countries-7.14.0.tgz

Writes, beside this script:
  communes.txt  one line per postal code and commune: CP|LOCALITE|BUREAU,
                BUREAU empty when the distributing office is written as the
                commune; sorted by CP then LOCALITE.
  pays.txt      one line per foreign country: CODE|NOM|LIBELLE, CODE being
                "99" followed by the three digits of the country's ISO 3166-1
                numeric code; NOM the French name as written on an envelope.
Names are upper case without accents, hyphens and apostrophes becoming
spaces, as postal addresses write them.
"""
import json
import os
import re
import sys
import tarfile
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))


def member_json(archive, name):
    with tarfile.open(archive) as tar:
        return json.load(tar.extractfile(name))


def postal_form(text):
    text = text.replace("Œ", "OE").replace("œ", "oe").replace("Æ", "AE").replace("æ", "ae")
    text = unicodedata.normalize("NFD", text)
    text = "".join(c for c in text if not unicodedata.combining(c))
    text = re.sub(r"[-'’]", " ", text.upper())
    return re.sub(r"\s+", " ", text).strip()


def communes(archive):
    rows = set()
    for r in member_json(archive, "package/codes-postaux.json"):
        locality = postal_form(r["nomCommune"])[:32]
        office = postal_form(r["libelleAcheminement"])[:32]
        rows.add((r["codePostal"], locality, "" if office == locality else office))
    with open(os.path.join(HERE, "communes.txt"), "w", encoding="utf-8") as out:
        for cp, locality, office in sorted(rows):
            out.write(f"{cp}|{locality}|{office}\n")
    return len(rows)


def countries(archive):
    codes = member_json(archive, "package/codes.json")
    names = member_json(archive, "package/langs/fr.json")["countries"]
    rows = []
    for alpha2, _alpha3, numeric, _ in codes:
        if alpha2 == "FR" or alpha2 not in names:
            continue
        name = names[alpha2]
        if isinstance(name, list):
            name = name[0]
        rows.append((f"99{numeric}", postal_form(name)[:27], f"{name} ({alpha2})"[:40]))
    with open(os.path.join(HERE, "pays.txt"), "w", encoding="utf-8") as out:
        for row in sorted(rows):
            out.write("|".join(row) + "\n")
    return len(rows)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    print("communes:", communes(sys.argv[1]))
    print("pays:", countries(sys.argv[2]))
