/*
** The author as a catalogue sorts it: "Last, First" from a name that is
** plainly "First Last", for the creator's file-as in both packages.
*/
#ifndef QV_PUBLISHER_CREATOR_H
#define QV_PUBLISHER_CREATOR_H

#include <string>

namespace pub {

/* name as "Last, First" ("Ada Lovelace" -> "Lovelace, Ada", "John F.
   Kennedy" -> "Kennedy, John F.") when it is plainly a given name and a
   surname: two or three words of letters (with '-' or '\'' inside, a
   middle initial), each capitalised, the last no initial and no suffix
   (Jr., III), no particle (van, de, von...) whose place in the sorted form
   is a matter of custom, and no word that names a body rather than a
   person. "" otherwise: the name is then sorted as given. */
std::string FileAsOf(const std::string& name);

/* The creator's file-as for author name and the project's file_as:
   file_as when it sorts the name some way of its own; when it is empty or
   the name itself (as the command line sets it), FileAsOf(name), else
   file_as as given ("" for none). */
std::string CreatorFileAs(const std::string& name, const std::string& file_as);

}  // namespace pub

#endif /* QV_PUBLISHER_CREATOR_H */
