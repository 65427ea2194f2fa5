/*
 * Constant sample texts for tests: three long texts telling nearly the same story of a summer at a
 * lake cottage, in Finnish, Swedish and English, and one short Finnish sentence. Each long text
 * has four paragraphs split by blank lines and ends in a newline, so a Markdown reader sees them
 * as separate paragraphs.
 */
#pragma once
// Ordinary prose in Finnish, Swedish and English that the real language detector tells apart.

#include <string_view>

namespace qel::test_support {

// Its four paragraphs match those of SWEDISH and ENGLISH in content, so what sets the three texts
// apart is the language rather than the subject.
constexpr std::string_view FINNISH =
    "Kesällä lähdimme perheen kanssa mökille järven rannalle. Aamuisin isä keitti kahvia ja äiti luki "
    "lehteä kuistilla, kun lapset juoksivat laiturille uimaan. Vesi oli vielä kylmää, mutta kukaan ei "
    "välittänyt siitä.\n\nIltapäivällä soudimme veneellä saareen, jossa kasvoi mustikoita ja vanhoja "
    "mäntyjä. Keräsimme marjoja ämpäriin ja söimme eväitä kallion päällä. Tuuli heilutti puita ja lokit "
    "kirkuivat taivaalla.\n\nIllalla lämmitimme saunan ja istuimme pitkään lauteilla. Sen jälkeen "
    "grillasimme makkaraa ja katselimme, kuinka aurinko laski hitaasti metsän taakse.\n\nSeuraavana aamuna "
    "satoi vettä, joten jäimme sisälle pelaamaan korttia ja lukemaan kirjoja. Mummo kertoi tarinoita "
    "nuoruudestaan ja siitä, miten kylässä ennen elettiin ilman sähköä.\n";
// Uses å as well as the ä and ö that Finnish also has, so the two Nordic texts share letters while
// their words differ.
constexpr std::string_view SWEDISH =
    "I somras åkte vi med hela familjen till stugan vid sjön. På morgnarna kokade pappa kaffe och mamma "
    "läste tidningen på verandan, medan barnen sprang ner till bryggan för att bada. Vattnet var "
    "fortfarande kallt, men ingen brydde sig om det.\n\nPå eftermiddagen rodde vi ut till en ö där det "
    "växte blåbär och gamla tallar. Vi plockade bär i en hink och åt vår matsäck uppe på klippan. Vinden "
    "fick träden att svaja och måsarna skrek över oss.\n\nPå kvällen eldade vi bastun och satt länge på "
    "lavarna. Efteråt grillade vi korv och såg hur solen sakta gick ner bakom skogen.\n\nNästa morgon "
    "regnade det, så vi stannade inne och spelade kort och läste böcker. Mormor berättade historier från "
    "sin ungdom och om hur man levde i byn förr i tiden utan elektricitet.\n";
// Holds only ASCII letters, unlike the two texts above.
constexpr std::string_view ENGLISH =
    "Last summer we went with the whole family to the cottage by the lake. In the mornings my father made "
    "coffee and my mother read the newspaper on the porch, while the children ran down to the jetty to "
    "swim. The water was still cold, but nobody minded.\n\nIn the afternoon we rowed out to an island "
    "where blueberries and old pine trees grew. We picked berries into a bucket and ate our packed lunch "
    "on top of the rock.\n\nIn the evening we heated the sauna and sat for a long time on the benches. "
    "Afterwards we grilled sausages and watched the sun slowly set behind the forest.\n\nThe next morning "
    "it rained, so we stayed inside to play cards and read books. Grandmother told stories about her youth "
    "and about how people used to live in the village without electricity.\n";
// Nineteen words of Finnish: too few to guess, also when the summary is the whole page.
constexpr std::string_view SHORT_FINNISH =
    "Kesällä lähdimme perheen kanssa mökille järven rannalle, ja aamuisin isä keitti kahvia, kun lapset "
    "juoksivat laiturille uimaan kylmään veteen.\n";

}  // namespace qel::test_support
