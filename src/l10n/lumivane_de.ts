<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name></name>
    <message id="accentColor">
        <source>Accent color</source>
        <translation>Akzentfarbe</translation>
    </message>
    <message id="add">
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message id="addFolder">
        <source>Add folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message id="addMovieOrVideo">
        <source>Add a movie or video</source>
        <translation>Film oder Video hinzufügen</translation>
    </message>
    <message id="addSubtitleFile">
        <source>Add file</source>
        <translation>Datei hinzufügen</translation>
    </message>
    <message id="addTvByIp">
        <source>Add TV by IP</source>
        <translation>Fernseher per IP hinzufügen</translation>
    </message>
    <message id="addTvManually">
        <source>Add a TV manually</source>
        <translation>Fernseher manuell hinzufügen</translation>
    </message>
    <message id="advancedInfo">
        <source>Advanced info</source>
        <translation>Erweiterte Informationen</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>Darstellung</translation>
    </message>
    <message id="audioAndSubtitles">
        <source>Audio &amp; Subs</source>
        <translation>Audio &amp; Untertitel</translation>
    </message>
    <message id="audioLanguage">
        <source>Audio language</source>
        <translation>Audiosprache</translation>
    </message>
    <message id="autoplay">
        <source>Auto-next</source>
        <translation>Automatisch weiter</translation>
    </message>
    <message id="autoplayTooltip">
        <source>Automatically play the next video when finished</source>
        <translation>Nach dem Ende automatisch das nächste Video abspielen</translation>
    </message>
    <message id="burnInSubtitlesSubtitle">
        <source>Enable if your TV does not display subtitles on its own.</source>
        <translation>Aktiviere diese Option, wenn dein Fernseher Untertitel nicht selbst anzeigt.</translation>
    </message>
    <message id="burnInSubtitlesTitle">
        <source>Burn subtitles into video</source>
        <translation>Untertitel ins Video einbrennen</translation>
    </message>
    <message id="burnInSubtitlesUnavailable">
        <source>Unavailable with the current FFmpeg build on this device (subtitles already work without this option).</source>
        <translation>Mit dem aktuellen FFmpeg-Build auf diesem Gerät nicht verfügbar (Untertitel funktionieren auch ohne diese Option).</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message id="cantSeeTvSubtitle">
        <source>Make sure your TV is turned on and connected to the same Wi-Fi network as this device.</source>
        <translation>Stelle sicher, dass dein Fernseher eingeschaltet und mit demselben WLAN verbunden ist wie dieses Gerät.</translation>
    </message>
    <message id="castStoppedOnTv">
        <source>Stopped on the TV</source>
        <translation>Am Fernseher gestoppt</translation>
    </message>
    <message id="castTakenOver">
        <source>Another device took over {tvName}</source>
        <translation>Ein anderes Gerät hat {tvName} übernommen</translation>
    </message>
    <message id="chooseVideo">
        <source>Choose a video</source>
        <translation>Video auswählen</translation>
    </message>
    <message id="clearList">
        <source>Clear list</source>
        <translation>Liste leeren</translation>
    </message>
    <message id="codecs">
        <source>Codecs</source>
        <translation>Codecs</translation>
    </message>
    <message id="colorAmber">
        <source>Amber</source>
        <translation>Bernstein</translation>
    </message>
    <message id="colorCopper">
        <source>Copper</source>
        <translation>Kupfer</translation>
    </message>
    <message id="colorCoral">
        <source>Coral</source>
        <translation>Koralle</translation>
    </message>
    <message id="colorCyan">
        <source>Blue</source>
        <translation>Blau</translation>
    </message>
    <message id="colorMint">
        <source>Mint</source>
        <translation>Mintgrün</translation>
    </message>
    <message id="colorViolet">
        <source>Violet</source>
        <translation>Violett</translation>
    </message>
    <message id="compatibilityFallbackBanner">
        <source>Format not supported by this TV — converting automatically, this may take a few seconds…</source>
        <translation>Format wird von diesem Fernseher nicht unterstützt – automatische Umwandlung läuft, das kann einige Sekunden dauern…</translation>
    </message>
    <message id="compatibilityModeBadge">
        <source>Compatibility mode</source>
        <translation>Kompatibilitätsmodus</translation>
    </message>
    <message id="connectingToTv">
        <source>Connecting to {tvName}…</source>
        <translation>Verbinde mit {tvName}…</translation>
    </message>
    <message id="conversionAlways">
        <source>Always convert</source>
        <translation>Immer konvertieren</translation>
    </message>
    <message id="conversionAutomatic">
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message id="conversionNever">
        <source>Send files as they are</source>
        <translation>Dateien unverändert senden</translation>
    </message>
    <message id="convertingVideoBanner">
        <source>Adapting video format for your TV, please wait…</source>
        <translation>Videoformat wird für deinen Fernseher angepasst, bitte warten…</translation>
    </message>
    <message id="copyAddress">
        <source>Copy address</source>
        <translation>Adresse kopieren</translation>
    </message>
    <message id="dropVideosDesktop">
        <source>Drag and drop your videos here or choose them from your computer.</source>
        <translation>Ziehe deine Videos hierher oder wähle sie auf deinem Computer aus.</translation>
    </message>
    <message id="dropVideosHere">
        <source>Drop your videos here</source>
        <translation>Videos hier ablegen</translation>
    </message>
    <message id="enterIp">
        <source>Enter IP</source>
        <translation>IP eingeben</translation>
    </message>
    <message id="errorAirPlayPinRequired">
        <source>This TV requires an AirPlay pairing code, which is not supported yet.</source>
        <translation>Dieser Fernseher verlangt einen AirPlay-Kopplungscode, der noch nicht unterstützt wird.</translation>
    </message>
    <message id="errorFileNotFound">
        <source>The video &quot;{fileName}&quot; could not be found. It may have been moved or deleted.</source>
        <translation>Das Video „{fileName}“ wurde nicht gefunden. Es wurde möglicherweise verschoben oder gelöscht.</translation>
    </message>
    <message id="errorLabel">
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message id="errorLocalNetworkUnavailable">
        <source>Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and try again.</source>
        <translation>Lokale WLAN-Verbindung nicht verfügbar. Stelle sicher, dass du mit dem WLAN verbunden bist, und versuche es erneut.</translation>
    </message>
    <message id="errorNoTvSelected">
        <source>Select your TV above first (or add it by IP).</source>
        <translation>Wähle zuerst oben deinen Fernseher aus (oder füge ihn per IP hinzu).</translation>
    </message>
    <message id="errorNoVideoSelected">
        <source>Add a video to your list first to start playing.</source>
        <translation>Füge zuerst ein Video zu deiner Liste hinzu, um die Wiedergabe zu starten.</translation>
    </message>
    <message id="errorTvRejectedMedia">
        <source>Your TV couldn&apos;t play this video. Make sure both devices are on the same Wi-Fi or try another format.</source>
        <translation>Dein Fernseher konnte dieses Video nicht abspielen. Stelle sicher, dass beide Geräte im selben WLAN sind, oder versuche ein anderes Format.</translation>
    </message>
    <message id="errorTvTimeout">
        <source>Your TV is taking too long to respond. Make sure it is turned on and try again.</source>
        <translation>Dein Fernseher braucht zu lange für eine Antwort. Stelle sicher, dass er eingeschaltet ist, und versuche es erneut.</translation>
    </message>
    <message id="errorTvUnreachable">
        <source>Unable to reach your TV. Make sure it is turned on and connected to the same Wi-Fi.</source>
        <translation>Dein Fernseher ist nicht erreichbar. Stelle sicher, dass er eingeschaltet und mit demselben WLAN verbunden ist.</translation>
    </message>
    <message id="errorUnknownPlayback">
        <source>Something went wrong while playing on your TV. Please try again in a moment.</source>
        <translation>Bei der Wiedergabe auf deinem Fernseher ist etwas schiefgelaufen. Bitte versuche es gleich noch einmal.</translation>
    </message>
    <message id="errorVideoPreparationFailed">
        <source>Unable to prepare this video for your TV. The file may be damaged or in an unsupported format.</source>
        <translation>Dieses Video konnte nicht für deinen Fernseher vorbereitet werden. Die Datei ist möglicherweise beschädigt oder hat ein nicht unterstütztes Format.</translation>
    </message>
    <message id="expandWindow">
        <source>Expand window</source>
        <translation>Fenster vergrößern</translation>
    </message>
    <message id="importingVideoBanner">
        <source>Preparing your video, please wait…</source>
        <translation>Dein Video wird vorbereitet, bitte warten…</translation>
    </message>
    <message id="importingVideoShort">
        <source>Importing…</source>
        <translation>Wird importiert…</translation>
    </message>
    <message id="itemFileNotFound">
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message id="itemNoVideoStream">
        <source>No video stream</source>
        <translation>Keine Videospur</translation>
    </message>
    <message id="itemNotMediaFile">
        <source>Not a readable media file</source>
        <translation>Keine lesbare Mediendatei</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message id="languageAndSubtitles">
        <source>Audio &amp; Subtitles</source>
        <translation>Audio und Untertitel</translation>
    </message>
    <message id="languageSystem">
        <source>System (default)</source>
        <translation>System (Standard)</translation>
    </message>
    <message id="legalAndPrivacy">
        <source>Legal &amp; Privacy</source>
        <translation>Rechtliches &amp; Datenschutz</translation>
    </message>
    <message id="legalNotice">
        <source>Legal Notice</source>
        <translation>Impressum</translation>
    </message>
    <message id="localServerWifi">
        <source>Local server (Wi-Fi)</source>
        <translation>Lokaler Server (WLAN)</translation>
    </message>
    <message id="mediaEngineNotice">
        <source>Media engine: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</source>
        <translation>Medien-Engine: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</translation>
    </message>
    <message id="miniWindowMode">
        <source>Mini window mode</source>
        <translation>Mini-Fenstermodus</translation>
    </message>
    <message id="myTv">
        <source>My TV</source>
        <translation>Mein Fernseher</translation>
    </message>
    <message id="myVideos">
        <source>My videos</source>
        <translation>Meine Videos</translation>
    </message>
    <message id="nextVideo">
        <source>Next video</source>
        <translation>Nächstes Video</translation>
    </message>
    <message id="noTvDetected">
        <source>No TV detected yet. Make sure it is turned on and on the same Wi-Fi.</source>
        <translation>Noch kein Fernseher gefunden. Stelle sicher, dass er eingeschaltet und im selben WLAN ist.</translation>
    </message>
    <message id="noTvSelected">
        <source>No TV selected</source>
        <translation>Kein Fernseher ausgewählt</translation>
    </message>
    <message id="noVideoInList">
        <source>No video in list</source>
        <translation>Kein Video in der Liste</translation>
    </message>
    <message id="noVideoRecognized">
        <source>No supported video found in this drop.</source>
        <translation>Unter den abgelegten Dateien ist kein unterstütztes Video.</translation>
    </message>
    <message id="none">
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message id="originalVideoLanguage">
        <source>Original video language</source>
        <translation>Originalsprache des Videos</translation>
    </message>
    <message id="pausedOnTv">
        <source>Paused on {tvName}</source>
        <translation>Pausiert auf {tvName}</translation>
    </message>
    <message id="planForTv">
        <source>Plan for this TV</source>
        <translation>Plan für diesen Fernseher</translation>
    </message>
    <message id="playbackError">
        <source>Unable to play this video on TV</source>
        <translation>Dieses Video kann auf dem Fernseher nicht abgespielt werden</translation>
    </message>
    <message id="playbackFinished">
        <source>Playback finished</source>
        <translation>Wiedergabe beendet</translation>
    </message>
    <message id="playingOnTv">
        <source>Playing on {tvName}</source>
        <translation>Wiedergabe auf {tvName}</translation>
    </message>
    <message id="playlistEnded">
        <source>All the videos in your list have been played.</source>
        <translation>Alle Videos deiner Liste wurden abgespielt.</translation>
    </message>
    <message id="playlistRepaired">
        <source>Your list was repaired: entries that could not be read were left out.</source>
        <translation>Ihre Liste wurde repariert: unlesbare Einträge wurden weggelassen.</translation>
    </message>
    <message id="preparingVideo">
        <source>Preparing video on TV…</source>
        <translation>Video wird auf dem Fernseher vorbereitet…</translation>
    </message>
    <message id="previousVideo">
        <source>Previous video</source>
        <translation>Vorheriges Video</translation>
    </message>
    <message id="privacyPolicy">
        <source>Privacy Policy</source>
        <translation>Datenschutzerklärung</translation>
    </message>
    <message id="readyToCastOn">
        <source>Ready to cast on {tvName}</source>
        <translation>Bereit zum Streamen auf {tvName}</translation>
    </message>
    <message id="remoteControl">
        <source>Remote control</source>
        <translation>Fernbedienung</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message id="removeFromList">
        <source>Remove from list</source>
        <translation>Aus der Liste entfernen</translation>
    </message>
    <message id="removeTv">
        <source>Remove TV</source>
        <translation>Fernseher entfernen</translation>
    </message>
    <message id="removeTvConfirm">
        <source>Do you want to remove &quot;{tvName}&quot; from your list?</source>
        <translation>Möchtest du „{tvName}“ aus deiner Liste entfernen?</translation>
    </message>
    <message id="removeTvTitle">
        <source>Remove this TV?</source>
        <translation>Diesen Fernseher entfernen?</translation>
    </message>
    <message id="resumedAt">
        <source>Resumed at {time}</source>
        <translation>Fortgesetzt bei {time}</translation>
    </message>
    <message id="scanAgain">
        <source>Scan again</source>
        <translation>Erneut suchen</translation>
    </message>
    <message id="searchingTv">
        <source>Searching for your TV on Wi-Fi…</source>
        <translation>Suche nach deinem Fernseher im WLAN…</translation>
    </message>
    <message id="selectTvToCast">
        <source>Select your TV above to start playback</source>
        <translation>Wähle oben deinen Fernseher aus, um die Wiedergabe zu starten</translation>
    </message>
    <message id="selectedTv">
        <source>Selected TV</source>
        <translation>Ausgewählter Fernseher</translation>
    </message>
    <message id="selectedVideo">
        <source>Selected video</source>
        <translation>Ausgewähltes Video</translation>
    </message>
    <message id="serverAddressCopied">
        <source>Server address copied.</source>
        <translation>Serveradresse kopiert.</translation>
    </message>
    <message id="serverRunning">
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message id="serverStarting">
        <source>Starting…</source>
        <translation>Wird gestartet…</translation>
    </message>
    <message id="serverStatus">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="serverStopped">
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message id="sizeBytes">
        <source>{size} B</source>
        <translation>{size} Byte</translation>
    </message>
    <message id="sizeGigabytes">
        <source>{size} GB</source>
        <translation>{size} GB</translation>
    </message>
    <message id="sizeKilobytes">
        <source>{size} KB</source>
        <translation>{size} KB</translation>
    </message>
    <message id="sizeMegabytes">
        <source>{size} MB</source>
        <translation>{size} MB</translation>
    </message>
    <message id="startOver">
        <source>Start over</source>
        <translation>Von vorn beginnen</translation>
    </message>
    <message id="stopOnTv">
        <source>Stop on TV</source>
        <translation>Auf dem Fernseher stoppen</translation>
    </message>
    <message id="streamingMode">
        <source>Streaming mode</source>
        <translation>Streaming-Modus</translation>
    </message>
    <message id="subtitles">
        <source>Subtitles</source>
        <translation>Untertitel</translation>
    </message>
    <message id="termsOfService">
        <source>Terms of Service</source>
        <translation>Nutzungsbedingungen</translation>
    </message>
    <message id="tvAddedCheckPower">
        <source>TV added (make sure it is turned on).</source>
        <translation>Fernseher hinzugefügt (stelle sicher, dass er eingeschaltet ist).</translation>
    </message>
    <message id="tvAddedReady">
        <source>TV added and ready to cast.</source>
        <translation>Fernseher hinzugefügt und bereit zum Streamen.</translation>
    </message>
    <message id="tvAddressInvalid">
        <source>Enter an IPv4 address, with :port if needed (IPv6 is not supported).</source>
        <translation>Geben Sie eine IPv4-Adresse ein, bei Bedarf mit :Port (IPv6 wird nicht unterstützt).</translation>
    </message>
    <message id="tvFoundBody">
        <source>{tvName} is ready: choose it in Lumivane to start casting.</source>
        <translation>{tvName} ist bereit: Wähle ihn in Lumivane aus, um mit dem Streamen zu beginnen.</translation>
    </message>
    <message id="tvFoundTitle">
        <source>TV found</source>
        <translation>Fernseher gefunden</translation>
    </message>
    <message id="tvIpLabel">
        <source>TV IP address (e.g. 192.168.1.5)</source>
        <translation>IP-Adresse des Fernsehers (z. B. 192.168.1.5)</translation>
    </message>
    <message id="tvNameLabel">
        <source>TV name (e.g. Living Room TV)</source>
        <translation>Name des Fernsehers (z. B. Wohnzimmer-TV)</translation>
    </message>
    <message id="tvReady">
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message id="tvRemoved">
        <source>TV removed.</source>
        <translation>Fernseher entfernt.</translation>
    </message>
    <message id="tvTypeAirPlay">
        <source>Apple TV / AirPlay</source>
        <translation>Apple TV / AirPlay</translation>
    </message>
    <message id="tvTypeDlna">
        <source>Smart TV (Samsung, LG, Sony…)</source>
        <translation>Smart-TV (Samsung, LG, Sony…)</translation>
    </message>
    <message id="tvTypeGoogleCast">
        <source>Android TV / Chromecast</source>
        <translation>Android TV / Chromecast</translation>
    </message>
    <message id="tvTypeLabel">
        <source>TV type</source>
        <translation>Fernsehertyp</translation>
    </message>
    <message id="videoAddedOne">
        <source>Video added to your list.</source>
        <translation>Video zur Liste hinzugefügt.</translation>
    </message>
    <message id="videosAddedMany">
        <source>{count} videos added to your list.</source>
        <translation>{count} Videos zur Liste hinzugefügt.</translation>
    </message>
    <message id="yourTv">
        <source>your TV</source>
        <translation>deinem Fernseher</translation>
    </message>
</context>
</TS>
