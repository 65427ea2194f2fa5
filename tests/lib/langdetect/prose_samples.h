/*
 * Holds the sample texts that the detector tests pass to detect(), as UTF-8 string_view constants.
 * Most are renderings of one story, a family's summer trip to a lakeside cottage, so the
 * differences between samples come from the language and not from the subject. Lengths range from
 * three paragraphs down to a single sentence. Tests cut these texts at byte offsets or with
 * first_words(), so their byte lengths matter as much as their sentence counts.
 */
#pragma once
// Ordinary prose in several languages, written for the language detector's tests and benchmark.

#include <string_view>

namespace langdetect_samples {

// Three paragraphs, with the widest use in the tests: whole in the quote test, its first 700 bytes
// in the mixed test, its first 20 words in ShortPages, and against an allow list without Finnish
// or an empty one. The letters ä and ö take two bytes each, so a byte cut holds fewer letters than
// bytes.
inline constexpr std::string_view kFi = R"(Kesäkuun alussa lähdimme perheen kanssa mökille Saimaan rannalle. Matka kesti lähes neljä tuntia, koska tie oli monin paikoin remontissa ja jouduimme odottamaan liikennevaloissa pitkään. Perille päästyämme kannoimme tavarat sisään, avasimme ikkunat ja lämmitimme saunan. Illalla istuimme laiturilla ja katselimme, kuinka aurinko laski hitaasti metsän taakse.

Seuraavana aamuna heräsin jo kuudelta, kun linnut lauloivat pihapuissa. Keitin kahvia ja menin ulos kuistille lukemaan kirjaa. Järvi oli aivan tyyni, ja kaukana näkyi vain yksi soutuvene. Isä lähti kalaan heti aamiaisen jälkeen, mutta palasi tyhjin käsin ja sanoi, että kalat olivat kai vielä lomalla.

Iltapäivällä sää muuttui, ja taivaalle kertyi tummia pilviä. Ukkonen jyrisi pitkään, ja sade piiskasi mökin kattoa. Lapset pelasivat korttia keittiön pöydän ääressä, ja minä valmistin päivälliseksi lohikeittoa. Vaikka loma oli lyhyt, tuntui siltä, että olimme levänneet kunnolla ensimmäistä kertaa moneen kuukauteen.)";

// The Swedish version of the same three paragraphs. It is used for the repeated-call determinism
// test and for the case whose allow list names sv twice.
inline constexpr std::string_view kSv = R"(I början av juni åkte vi med hela familjen till sommarstugan vid sjön. Resan tog nästan fyra timmar, eftersom vägen var under reparation på flera ställen och vi fick vänta länge vid trafikljusen. När vi kom fram bar vi in väskorna, öppnade fönstren och eldade i bastun. På kvällen satt vi på bryggan och såg hur solen långsamt gick ner bakom skogen.

Nästa morgon vaknade jag redan klockan sex, när fåglarna sjöng i träden på gården. Jag kokade kaffe och gick ut på verandan för att läsa en bok. Sjön var helt stilla, och långt borta syntes bara en enda roddbåt. Pappa gick ut för att fiska direkt efter frukosten, men kom tillbaka tomhänt och sade att fiskarna väl också hade semester.

På eftermiddagen ändrades vädret, och mörka moln samlades på himlen. Åskan mullrade länge, och regnet smattrade mot stugans tak. Barnen spelade kort vid köksbordet, och jag lagade laxsoppa till middag. Även om semestern var kort kändes det som om vi för första gången på många månader hade fått vila ordentligt.)";

// The English version of the story. Cut to 600 bytes it forms half of the mixed text, and cut to
// 120 bytes it is the quote. Whole, it is the Latin-script text that must be answered as jv when
// only jv and el are allowed.
inline constexpr std::string_view kEn = R"(At the beginning of June we drove with the whole family to the summer cottage by the lake. The journey took almost four hours, because the road was being repaired in several places and we had to wait a long time at the traffic lights. When we arrived we carried the bags inside, opened the windows and heated the sauna. In the evening we sat on the jetty and watched the sun slowly set behind the forest.

The next morning I woke up at six o'clock, when the birds were singing in the trees of the yard. I made coffee and went out onto the porch to read a book. The lake was completely calm, and far away there was only a single rowing boat. My father went fishing straight after breakfast, but came back empty-handed and said that the fish were probably on holiday as well.

In the afternoon the weather changed, and dark clouds gathered in the sky. Thunder rumbled for a long time, and the rain drummed on the roof of the cottage. The children played cards at the kitchen table, and I cooked salmon soup for dinner. Even though the holiday was short, it felt as if we had rested properly for the first time in many months.)";

// Danish, tested only against Norwegian Bokmål, its closest relative among these samples.
inline constexpr std::string_view kDa = R"(I begyndelsen af juni kørte vi med hele familien op til sommerhuset ved søen. Turen tog næsten fire timer, fordi vejen blev repareret flere steder, og vi måtte vente længe ved lyskrydsene. Da vi kom frem, bar vi taskerne ind, åbnede vinduerne og tændte op i saunaen. Om aftenen sad vi på broen og så solen langsomt gå ned bag skoven.

Næste morgen vågnede jeg allerede klokken seks, da fuglene sang i træerne i haven. Jeg lavede kaffe og gik ud på terrassen for at læse en bog. Søen lå helt stille, og langt væk kunne man kun se en enkelt robåd. Far tog ud for at fiske lige efter morgenmaden, men kom tomhændet tilbage og sagde, at fiskene nok også holdt ferie.

Om eftermiddagen skiftede vejret, og mørke skyer samlede sig på himlen. Tordenen buldrede længe, og regnen trommede på husets tag. Børnene spillede kort ved køkkenbordet, og jeg lavede laksesuppe til aftensmad. Selv om ferien var kort, føltes det, som om vi for første gang i mange måneder havde fået hvilet ordentligt ud.)";

// Bokmål: answered under both nb and its alias no. It is also the text in the one test where a
// Danish answer is tolerated, provided that answer isn't trusted.
inline constexpr std::string_view kNb = R"(I begynnelsen av juni kjørte vi med hele familien til hytta ved vannet. Turen tok nesten fire timer, fordi veien ble reparert flere steder og vi måtte vente lenge ved lyskryssene. Da vi kom fram, bar vi inn bagasjen, åpnet vinduene og fyrte opp i badstua. Om kvelden satt vi på brygga og så hvordan sola sakte gikk ned bak skogen.

Neste morgen våknet jeg allerede klokka seks, da fuglene sang i trærne på tunet. Jeg kokte kaffe og gikk ut på verandaen for å lese en bok. Vannet lå helt stille, og langt borte så man bare én eneste robåt. Pappa dro for å fiske rett etter frokost, men kom tomhendt tilbake og sa at fisken sikkert også hadde ferie.

Om ettermiddagen skiftet været, og mørke skyer samlet seg på himmelen. Tordenen buldret lenge, og regnet trommet på taket. Barna spilte kort ved kjøkkenbordet, og jeg lagde laksesuppe til middag. Selv om ferien var kort, føltes det som om vi for første gang på mange måneder hadde fått hvilt ordentlig.)";

// Spanish. With pt also allowed it must still be trusted, but with only pt and en allowed, any
// answer must stay at or below 0.9.
inline constexpr std::string_view kEs = R"(A principios de junio fuimos con toda la familia a la casa de verano junto al lago. El viaje duró casi cuatro horas, porque la carretera estaba en obras en varios tramos y tuvimos que esperar mucho tiempo en los semáforos. Cuando llegamos, metimos las maletas, abrimos las ventanas y encendimos la sauna. Por la noche nos sentamos en el muelle y vimos cómo el sol se ponía lentamente detrás del bosque.

A la mañana siguiente me desperté a las seis, cuando los pájaros cantaban en los árboles del jardín. Preparé café y salí al porche a leer un libro. El lago estaba completamente tranquilo y a lo lejos solo se veía una barca de remos. Mi padre se fue a pescar justo después del desayuno, pero volvió con las manos vacías y dijo que los peces seguramente también estaban de vacaciones.

Por la tarde el tiempo cambió y se acumularon nubes oscuras en el cielo. Los truenos retumbaron durante mucho rato y la lluvia golpeaba el tejado de la casa. Los niños jugaban a las cartas en la mesa de la cocina y yo preparé una sopa de salmón para la cena. Aunque las vacaciones fueron cortas, sentimos que por primera vez en muchos meses habíamos descansado de verdad.)";

// Portuguese, the counterpart of kEs in each close-relative case. Hyphenated words such as
// sentámo-nos and pequeno-almoço hold no space, so first_words counts each as one word.
inline constexpr std::string_view kPt = R"(No início de junho fomos com toda a família para a casa de verão junto ao lago. A viagem demorou quase quatro horas, porque a estrada estava em obras em vários troços e tivemos de esperar muito tempo nos semáforos. Quando chegámos, levámos as malas para dentro, abrimos as janelas e acendemos a sauna. À noite sentámo-nos no cais e vimos o sol a pôr-se lentamente atrás da floresta.

Na manhã seguinte acordei logo às seis horas, quando os pássaros cantavam nas árvores do quintal. Fiz café e fui para o alpendre ler um livro. O lago estava completamente calmo e ao longe só se via um único barco a remos. O meu pai foi pescar logo depois do pequeno-almoço, mas voltou de mãos vazias e disse que os peixes também deviam estar de férias.

À tarde o tempo mudou e juntaram-se nuvens escuras no céu. Os trovões ribombaram durante muito tempo e a chuva batia no telhado da casa. As crianças jogavam às cartas na mesa da cozinha e eu preparei uma sopa de salmão para o jantar. Embora as férias tenham sido curtas, sentimos que pela primeira vez em muitos meses tínhamos descansado a sério.)";

// Two paragraphs, one fewer than kFi, kSv and kEn. It is answered against Dutch and English, and
// in the allow-list test it stands among fi, sv and en, where any answer must stay untrusted.
inline constexpr std::string_view kDe = R"(Anfang Juni fuhren wir mit der ganzen Familie zum Ferienhaus am See. Die Fahrt dauerte fast vier Stunden, weil die Straße an mehreren Stellen repariert wurde und wir lange an den Ampeln warten mussten. Als wir ankamen, trugen wir die Taschen hinein, öffneten die Fenster und heizten die Sauna an. Am Abend saßen wir auf dem Steg und sahen zu, wie die Sonne langsam hinter dem Wald unterging.

Am nächsten Morgen wachte ich schon um sechs Uhr auf, als die Vögel in den Bäumen im Garten sangen. Ich kochte Kaffee und ging auf die Veranda, um ein Buch zu lesen. Der See war völlig ruhig, und in der Ferne sah man nur ein einziges Ruderboot. Mein Vater ging gleich nach dem Frühstück angeln, kam aber mit leeren Händen zurück und sagte, dass die Fische wohl auch Urlaub hätten.)";

// One paragraph of five Cyrillic sentences. It is answered against Ukrainian and Bulgarian both as
// the whole paragraph and as twenty words.
inline constexpr std::string_view kRu = R"(В начале июня мы всей семьёй поехали на дачу у озера. Дорога заняла почти четыре часа, потому что во многих местах шёл ремонт и нам пришлось долго стоять на светофорах. Когда мы приехали, мы занесли вещи в дом, открыли окна и затопили баню. Вечером мы сидели на мостках и смотрели, как солнце медленно садится за лес. На следующее утро я проснулся уже в шесть часов, когда в саду пели птицы.)";

// The same five sentences in Ukrainian. Against ru and bg it must be answered uk. With only ru and
// en allowed, ShortPages expects ru, since Russian is then the only Cyrillic choice.
inline constexpr std::string_view kUk = R"(На початку червня ми всією родиною поїхали на дачу біля озера. Дорога забрала майже чотири години, бо в багатьох місцях тривав ремонт і нам довелося довго стояти на світлофорах. Коли ми приїхали, ми занесли речі до хати, відчинили вікна і натопили лазню. Увечері ми сиділи на містку й дивилися, як сонце повільно сідає за ліс. Наступного ранку я прокинувся вже о шостій, коли в саду співали птахи.)";

// Four Greek sentences; no other language allowed anywhere in these tests uses Greek letters. It
// is repeated to 3000 bytes for the trusted long-text case, and it must get no answer when only
// fi, sv and en are allowed.
inline constexpr std::string_view kEl = R"(Στις αρχές Ιουνίου πήγαμε με όλη την οικογένεια στο εξοχικό δίπλα στη λίμνη. Το ταξίδι κράτησε σχεδόν τέσσερις ώρες, γιατί ο δρόμος ήταν σε επισκευή σε πολλά σημεία και χρειάστηκε να περιμένουμε πολύ στα φανάρια. Όταν φτάσαμε, βάλαμε τις βαλίτσες μέσα, ανοίξαμε τα παράθυρα και ανάψαμε τη σάουνα. Το βράδυ καθίσαμε στην προβλήτα και κοιτάζαμε τον ήλιο να δύει αργά πίσω από το δάσος.)";

// Japanese that mixes kana with kanji also used in Chinese. It has no ASCII space, so first_words
// takes 40 characters for a 20-word page.
inline constexpr std::string_view kJa = R"(六月の初めに、私たちは家族みんなで湖のそばの別荘へ出かけました。道路があちこちで工事中だったので、信号で長い時間待たなければならず、到着までに四時間近くかかりました。着いてから荷物を運び込み、窓を開けてサウナを温めました。夕方には桟橋に座って、太陽がゆっくりと森の向こうに沈んでいくのを眺めました。次の朝は六時に目が覚め、庭の木で鳥が鳴いていました。)";

// Chinese with full-width punctuation and no spaces. It is tested against Japanese with both
// languages in either order, for the whole text and for a short page.
inline constexpr std::string_view kZh = R"(六月初，我们全家一起去了湖边的避暑小屋。因为路上很多地方在修路，我们在红绿灯前等了很久，所以路上花了将近四个小时。到了以后，我们把行李搬进屋里，打开窗户，烧热了桑拿。晚上我们坐在码头上，看着太阳慢慢地落到森林后面。第二天早上六点我就醒了，院子里的树上有鸟在唱歌。我煮了咖啡，到门廊上去看书。)";

// Korean with spaces between words, so first_words cuts it at spaces, like the Latin texts.
inline constexpr std::string_view kKo = R"(유월 초에 우리는 온 가족이 함께 호숫가에 있는 여름 별장으로 떠났습니다. 길 곳곳이 공사 중이라 신호등 앞에서 오래 기다려야 했기 때문에 도착하기까지 거의 네 시간이 걸렸습니다. 도착한 뒤 짐을 안으로 옮기고 창문을 열고 사우나에 불을 지폈습니다. 저녁에는 부두에 앉아 해가 천천히 숲 뒤로 지는 모습을 바라보았습니다. 다음 날 아침에는 여섯 시에 잠이 깼고 마당의 나무에서 새들이 노래하고 있었습니다.)";

// Answered among Hebrew and Persian, where Persian shares its script, so the script alone cannot
// settle the answer.
inline constexpr std::string_view kAr = R"(في بداية شهر يونيو سافرنا مع العائلة كلها إلى البيت الصيفي بجانب البحيرة. استغرقت الرحلة قرابة أربع ساعات، لأن الطريق كان قيد الإصلاح في أماكن كثيرة واضطررنا إلى الانتظار طويلا عند إشارات المرور. وعندما وصلنا أدخلنا الحقائب وفتحنا النوافذ وأشعلنا الساونا. وفي المساء جلسنا على الرصيف الخشبي وشاهدنا الشمس وهي تغيب ببطء خلف الغابة.)";

// Answered among Arabic and Yiddish, where Yiddish shares its script.
inline constexpr std::string_view kHe = R"(בתחילת יוני נסענו עם כל המשפחה לבית הקיץ שליד האגם. הנסיעה ארכה כמעט ארבע שעות, כי הכביש היה בתיקונים בהרבה מקומות ונאלצנו לחכות זמן רב ברמזורים. כשהגענו הכנסנו את התיקים, פתחנו את החלונות והדלקנו את הסאונה. בערב ישבנו על המזח והסתכלנו איך השמש שוקעת לאט מאחורי היער. למחרת בבוקר התעוררתי כבר בשש, כשהציפורים שרו על העצים בחצר.)";

// Thai puts spaces only between phrases, so this sample has fewer than 20 spaces and the 20-word
// cut takes it whole.
inline constexpr std::string_view kTh = R"(เมื่อต้นเดือนมิถุนายน เราทั้งครอบครัวเดินทางไปบ้านพักตากอากาศริมทะเลสาบ การเดินทางใช้เวลาเกือบสี่ชั่วโมง เพราะถนนกำลังซ่อมอยู่หลายช่วงและเราต้องรอสัญญาณไฟจราจรนานมาก เมื่อไปถึงเราขนกระเป๋าเข้าบ้าน เปิดหน้าต่าง และจุดไฟอบซาวน่า ตอนเย็นเรานั่งอยู่บนท่าเรือและมองดูพระอาทิตย์ค่อย ๆ ตกลงหลังป่า เช้าวันต่อมาฉันตื่นตั้งแต่หกโมงเช้า ตอนที่นกกำลังร้องเพลงอยู่บนต้นไม้ในสวน)";

// Devanagari, the script shared with kMr and kNe, against which it is answered in ShortPages.
inline constexpr std::string_view kHi = R"(जून की शुरुआत में हम पूरे परिवार के साथ झील के किनारे वाले घर गए। सफ़र में लगभग चार घंटे लगे, क्योंकि सड़क पर कई जगह मरम्मत का काम चल रहा था और हमें ट्रैफ़िक लाइट पर बहुत देर तक रुकना पड़ा। वहाँ पहुँचकर हमने सामान अंदर रखा, खिड़कियाँ खोलीं और सौना गरम किया। शाम को हम घाट पर बैठे और देखते रहे कि सूरज धीरे धीरे जंगल के पीछे डूब रहा है।)";

// Marathi and Nepali: written in Devanagari like Hindi.
inline constexpr std::string_view kMr = R"(जूनच्या सुरुवातीला आम्ही संपूर्ण कुटुंबासह तलावाकाठच्या उन्हाळी घरी गेलो. प्रवासाला जवळजवळ चार तास लागले, कारण रस्त्याचे काम अनेक ठिकाणी सुरू होते आणि आम्हाला सिग्नलवर बराच वेळ थांबावे लागले. पोहोचल्यावर आम्ही सामान आत नेले, खिडक्या उघडल्या आणि सौना गरम केला. संध्याकाळी आम्ही धक्क्यावर बसलो आणि सूर्य हळूहळू जंगलामागे मावळताना पाहिला. दुसऱ्या दिवशी सकाळी मी सहा वाजताच उठलो, तेव्हा अंगणातील झाडांवर पक्षी गात होते.)";

// The third Devanagari sample. With hi and mr also allowed, the script cannot decide, so the
// answer must come from the text's n-grams.
inline constexpr std::string_view kNe = R"(जुनको सुरुमा हामी सम्पूर्ण परिवारसहित तालको किनारमा रहेको गर्मी बिदाको घरमा गयौं। यात्रामा झन्डै चार घण्टा लाग्यो, किनभने सडक धेरै ठाउँमा मर्मत हुँदै थियो र हामीले ट्राफिक बत्तीमा लामो समय पर्खनुपर्‍यो। त्यहाँ पुगेपछि हामीले झोलाहरू भित्र लग्यौं, झ्यालहरू खोल्यौं र सौना ततायौं। साँझ हामी घाटमा बसेर सूर्य बिस्तारै जङ्गलपछाडि अस्ताएको हेर्‍यौं। भोलिपल्ट बिहान म छ बजे नै उठें, जब आँगनका रूखहरूमा चराहरू गाइरहेका थिए।)";

// A short text of two sentences. The Scripts cases answer it by its script alone, and
// LongerTextInAScriptOfItsOwnIsTrusted repeats it past 3000 bytes.
inline constexpr std::string_view kOr = R"(ଓଡ଼ିଆ ଭାଷା ଭାରତର ଓଡ଼ିଶା ରାଜ୍ୟର ମୁଖ୍ୟ ଭାଷା। ଏହି ଭାଷାରେ ବହୁ ପୁରୁଣା ସାହିତ୍ୟ ଅଛି ଏବଂ ଲୋକମାନେ ଏହାକୁ ବହୁତ ଭଲ ପାଆନ୍ତି।)";

// A short text, answered against Kannada, which is written in a different script.
inline constexpr std::string_view kTe = R"(తెలుగు భారతదేశంలో ఎక్కువ మంది మాట్లాడే భాషలలో ఒకటి. ఈ భాషకు చాలా పాత సాహిత్యం ఉంది మరియు ప్రజలు దీనిని ఎంతో ప్రేమిస్తారు.)";

// Javanese in its own script.
inline constexpr std::string_view kJv = R"(ꦲꦏ꧀ꦱꦫꦗꦮ ꦲꦶꦏꦸ ꦲꦏ꧀ꦱꦫ ꦏꦁ ꦢꦶꦒꦸꦤꦏꦏꦺ ꦏꦁꦒꦺ ꦤꦸꦭꦶꦱ꧀ ꦧꦱꦗꦮ꧉)";

// Turkish with the loanwords of everyday technical writing (q, w and x are not Turkish letters).
inline constexpr std::string_view kTr = R"(Haziran başında bütün aile göl kenarındaki yazlık eve gittik. Yolculuk neredeyse dört saat sürdü, çünkü yol birçok yerde onarımdaydı ve trafik ışıklarında uzun süre beklemek zorunda kaldık. Oraya vardığımızda çantaları içeri taşıdık, pencereleri açtık ve saunayı yaktık. Akşam iskelede oturup güneşin ormanın arkasında yavaş yavaş batışını izledik. Ertesi sabah kuşlar bahçedeki ağaçlarda öterken saat altıda uyandım. Kahvaltıdan sonra laptopumu açtım, wifi şifresini girdim ve www adresinden yeni bir xml dosyası indirdim; bu dosyayı web sunucusundaki bir qemu sanal makinesine yükledim. Öğleden sonra çocuklarla birlikte kayıkla gölün karşı kıyısına kürek çektik ve orada yabani çilek topladık. Akşam yemeğinde taze balık, patates ve salata vardı.)";

// Macedonian, Serbian (Cyrillic) and Croatian: close relatives, two of them in one script.
inline constexpr std::string_view kMk = R"(На почетокот на јуни со целото семејство отидовме во викендичката покрај езерото. Патувањето траеше речиси четири часа, бидејќи патот на многу места се поправаше и моравме долго да чекаме на семафорите. Кога стигнавме, ги внесовме торбите, ги отворивме прозорците и ја загреавме сауната. Навечер седевме на кејот и гледавме како сонцето полека заоѓа зад шумата. Следното утро се разбудив уште во шест часот, кога птиците пееја во градината.)";
// Serbian in Cyrillic, five sentences. Among bg, hr, mk and sr it must be told apart from
// Macedonian and Bulgarian, which share Cyrillic, by its n-grams.
inline constexpr std::string_view kSr = R"(Почетком јуна отишли смо са целом породицом у викендицу поред језера. Пут је трајао скоро четири сата, јер се пут на много места поправљао и морали смо дуго да чекамо на семафорима. Када смо стигли, унели смо торбе, отворили прозоре и загрејали сауну. Увече смо седели на молу и гледали како сунце полако залази иза шуме. Следећег јутра пробудио сам се већ у шест сати, када су птице певале у дворишту.)";
// Serbian in Latin letters: the Cyrillic text letter for letter. Its "celom", "mesta" and
// "sedeli" are the Croatian "cijelom", "mjesta" and "sjedili".
inline constexpr std::string_view kSrLatn = R"(Početkom juna otišli smo sa celom porodicom u vikendicu pored jezera. Put je trajao skoro četiri sata, jer se put na mnogo mesta popravljao i morali smo dugo da čekamo na semaforima. Kada smo stigli, uneli smo torbe, otvorili prozore i zagrejali saunu. Uveče smo sedeli na molu i gledali kako sunce polako zalazi iza šume. Sledećeg jutra probudio sam se već u šest sati, kada su ptice pevale u dvorištu.)";
// Croatian, four sentences, one fewer than kSr and kSrLatn. Its lipnja, cesta and cijelom stand
// where the Serbian texts have juna, put and celom.
inline constexpr std::string_view kHr = R"(Početkom lipnja otišli smo s cijelom obitelji u vikendicu pokraj jezera. Put je trajao gotovo četiri sata, jer se cesta na mnogo mjesta popravljala i morali smo dugo čekati na semaforima. Kad smo stigli, unijeli smo torbe, otvorili prozore i zagrijali saunu. Navečer smo sjedili na molu i gledali kako sunce polako zalazi iza šume.)";

}  // namespace langdetect_samples
