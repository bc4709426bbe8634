<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name></name>
    <message id="accentColor">
        <source>Accent color</source>
        <translation>Couleur d&apos;accent</translation>
    </message>
    <message id="add">
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message id="addFolder">
        <source>Add folder</source>
        <translation>Ajouter un dossier</translation>
    </message>
    <message id="addMovieOrVideo">
        <source>Add a movie or video</source>
        <translation>Ajouter un film ou une vidéo</translation>
    </message>
    <message id="addSubtitleFile">
        <source>Add file</source>
        <translation>Ajouter un fichier</translation>
    </message>
    <message id="addTvByIp">
        <source>Add TV by IP</source>
        <translation>Ajouter une TV par IP</translation>
    </message>
    <message id="addTvManually">
        <source>Add a TV manually</source>
        <translation>Ajouter une TV manuellement</translation>
    </message>
    <message id="advancedInfo">
        <source>Advanced info</source>
        <translation>Informations avancées</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>Apparence</translation>
    </message>
    <message id="audioAndSubtitles">
        <source>Audio &amp; Subs</source>
        <translation>Audio et sous-titres</translation>
    </message>
    <message id="audioLanguage">
        <source>Audio language</source>
        <translation>Langue audio</translation>
    </message>
    <message id="autoplay">
        <source>Auto-next</source>
        <translation>Lecture auto</translation>
    </message>
    <message id="autoplayTooltip">
        <source>Automatically play the next video when finished</source>
        <translation>Lire automatiquement la vidéo suivante à la fin</translation>
    </message>
    <message id="burnInSubtitlesSubtitle">
        <source>Enable if your TV does not display subtitles on its own.</source>
        <translation>Activez cette option si votre TV n&apos;affiche pas les sous-titres d&apos;elle-même.</translation>
    </message>
    <message id="burnInSubtitlesTitle">
        <source>Burn subtitles into video</source>
        <translation>Incruster les sous-titres dans la vidéo</translation>
    </message>
    <message id="burnInSubtitlesUnavailable">
        <source>Unavailable with the current FFmpeg build on this device (subtitles already work without this option).</source>
        <translation>Indisponible avec la version actuelle de FFmpeg sur cet appareil (les sous-titres fonctionnent déjà sans cette option).</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message id="cantSeeTvSubtitle">
        <source>Make sure your TV is turned on and connected to the same Wi-Fi network as this device.</source>
        <translation>Vérifiez que votre TV est allumée et connectée au même réseau Wi-Fi que cet appareil.</translation>
    </message>
    <message id="castStoppedOnTv">
        <source>Stopped on the TV</source>
        <translation>Arrêté sur la TV</translation>
    </message>
    <message id="castTakenOver">
        <source>Another device took over {tvName}</source>
        <translation>Un autre appareil a pris la main sur {tvName}</translation>
    </message>
    <message id="chooseVideo">
        <source>Choose a video</source>
        <translation>Choisir une vidéo</translation>
    </message>
    <message id="clearList">
        <source>Clear list</source>
        <translation>Vider la liste</translation>
    </message>
    <message id="codecs">
        <source>Codecs</source>
        <translation>Codecs</translation>
    </message>
    <message id="colorAmber">
        <source>Amber</source>
        <translation>Ambre</translation>
    </message>
    <message id="colorCopper">
        <source>Copper</source>
        <translation>Cuivre</translation>
    </message>
    <message id="colorCoral">
        <source>Coral</source>
        <translation>Corail</translation>
    </message>
    <message id="colorCyan">
        <source>Blue</source>
        <translation>Bleu</translation>
    </message>
    <message id="colorMint">
        <source>Mint</source>
        <translation>Menthe</translation>
    </message>
    <message id="colorViolet">
        <source>Violet</source>
        <translation>Violet</translation>
    </message>
    <message id="compatibilityFallbackBanner">
        <source>Format not supported by this TV — converting automatically, this may take a few seconds…</source>
        <translation>Format non pris en charge par cette TV — conversion automatique en cours, cela peut prendre quelques secondes…</translation>
    </message>
    <message id="compatibilityModeBadge">
        <source>Compatibility mode</source>
        <translation>Mode compatibilité</translation>
    </message>
    <message id="connectingToTv">
        <source>Connecting to {tvName}…</source>
        <translation>Connexion à {tvName}…</translation>
    </message>
    <message id="conversionAlways">
        <source>Always convert</source>
        <translation>Toujours convertir</translation>
    </message>
    <message id="conversionAutomatic">
        <source>Automatic</source>
        <translation>Automatique</translation>
    </message>
    <message id="conversionNever">
        <source>Send files as they are</source>
        <translation>Envoyer les fichiers tels quels</translation>
    </message>
    <message id="convertingVideoBanner">
        <source>Adapting video format for your TV, please wait…</source>
        <translation>Adaptation du format vidéo pour votre TV, veuillez patienter…</translation>
    </message>
    <message id="copyAddress">
        <source>Copy address</source>
        <translation>Copier l&apos;adresse</translation>
    </message>
    <message id="dropVideosDesktop">
        <source>Drag and drop your videos here or choose them from your computer.</source>
        <translation>Glissez-déposez vos vidéos ici ou choisissez-les sur votre ordinateur.</translation>
    </message>
    <message id="dropVideosHere">
        <source>Drop your videos here</source>
        <translation>Déposez vos vidéos ici</translation>
    </message>
    <message id="enterIp">
        <source>Enter IP</source>
        <translation>Saisir l&apos;IP</translation>
    </message>
    <message id="errorAirPlayPinRequired">
        <source>This TV requires an AirPlay pairing code, which is not supported yet.</source>
        <translation>Cette TV exige un code d&apos;appairage AirPlay, qui n&apos;est pas encore pris en charge.</translation>
    </message>
    <message id="errorFileNotFound">
        <source>The video &quot;{fileName}&quot; could not be found. It may have been moved or deleted.</source>
        <translation>La vidéo « {fileName} » est introuvable. Elle a peut-être été déplacée ou supprimée.</translation>
    </message>
    <message id="errorLabel">
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message id="errorLocalNetworkUnavailable">
        <source>Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and try again.</source>
        <translation>Connexion Wi-Fi locale indisponible. Vérifiez que vous êtes connecté au Wi-Fi et réessayez.</translation>
    </message>
    <message id="errorNoTvSelected">
        <source>Select your TV above first (or add it by IP).</source>
        <translation>Sélectionnez d&apos;abord votre TV ci-dessus (ou ajoutez-la par IP).</translation>
    </message>
    <message id="errorNoVideoSelected">
        <source>Add a video to your list first to start playing.</source>
        <translation>Ajoutez d&apos;abord une vidéo à votre liste pour lancer la lecture.</translation>
    </message>
    <message id="errorTvRejectedMedia">
        <source>Your TV couldn&apos;t play this video. Make sure both devices are on the same Wi-Fi or try another format.</source>
        <translation>Votre TV n&apos;a pas pu lire cette vidéo. Vérifiez que les deux appareils sont sur le même Wi-Fi ou essayez un autre format.</translation>
    </message>
    <message id="errorTvTimeout">
        <source>Your TV is taking too long to respond. Make sure it is turned on and try again.</source>
        <translation>Votre TV met trop de temps à répondre. Vérifiez qu&apos;elle est allumée et réessayez.</translation>
    </message>
    <message id="errorTvUnreachable">
        <source>Unable to reach your TV. Make sure it is turned on and connected to the same Wi-Fi.</source>
        <translation>Impossible de joindre votre TV. Vérifiez qu&apos;elle est allumée et connectée au même Wi-Fi.</translation>
    </message>
    <message id="errorUnknownPlayback">
        <source>Something went wrong while playing on your TV. Please try again in a moment.</source>
        <translation>Un problème est survenu pendant la lecture sur votre TV. Réessayez dans un instant.</translation>
    </message>
    <message id="errorVideoPreparationFailed">
        <source>Unable to prepare this video for your TV. The file may be damaged or in an unsupported format.</source>
        <translation>Impossible de préparer cette vidéo pour votre TV. Le fichier est peut-être endommagé ou dans un format non pris en charge.</translation>
    </message>
    <message id="expandWindow">
        <source>Expand window</source>
        <translation>Agrandir la fenêtre</translation>
    </message>
    <message id="importingVideoBanner">
        <source>Preparing your video, please wait…</source>
        <translation>Préparation de votre vidéo, veuillez patienter…</translation>
    </message>
    <message id="importingVideoShort">
        <source>Importing…</source>
        <translation>Importation…</translation>
    </message>
    <message id="itemFileNotFound">
        <source>File not found</source>
        <translation>Fichier introuvable</translation>
    </message>
    <message id="itemNoVideoStream">
        <source>No video stream</source>
        <translation>Aucune piste vidéo</translation>
    </message>
    <message id="itemNotMediaFile">
        <source>Not a readable media file</source>
        <translation>Fichier média illisible</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message id="languageAndSubtitles">
        <source>Audio &amp; Subtitles</source>
        <translation>Audio et sous-titres</translation>
    </message>
    <message id="languageSystem">
        <source>System (default)</source>
        <translation>Système (par défaut)</translation>
    </message>
    <message id="legalAndPrivacy">
        <source>Legal &amp; Privacy</source>
        <translation>Mentions légales et confidentialité</translation>
    </message>
    <message id="legalNotice">
        <source>Legal Notice</source>
        <translation>Mentions légales</translation>
    </message>
    <message id="localServerWifi">
        <source>Local server (Wi-Fi)</source>
        <translation>Serveur local (Wi-Fi)</translation>
    </message>
    <message id="mediaEngineNotice">
        <source>Media engine: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</source>
        <translation>Moteur multimédia : FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</translation>
    </message>
    <message id="miniWindowMode">
        <source>Mini window mode</source>
        <translation>Mode mini-fenêtre</translation>
    </message>
    <message id="myTv">
        <source>My TV</source>
        <translation>Ma TV</translation>
    </message>
    <message id="myVideos">
        <source>My videos</source>
        <translation>Mes vidéos</translation>
    </message>
    <message id="nextVideo">
        <source>Next video</source>
        <translation>Vidéo suivante</translation>
    </message>
    <message id="noTvDetected">
        <source>No TV detected yet. Make sure it is turned on and on the same Wi-Fi.</source>
        <translation>Aucune TV détectée pour l&apos;instant. Vérifiez qu&apos;elle est allumée et sur le même Wi-Fi.</translation>
    </message>
    <message id="noTvSelected">
        <source>No TV selected</source>
        <translation>Aucune TV sélectionnée</translation>
    </message>
    <message id="noVideoInList">
        <source>No video in list</source>
        <translation>Aucune vidéo dans la liste</translation>
    </message>
    <message id="noVideoRecognized">
        <source>No supported video found in this drop.</source>
        <translation>Aucune vidéo compatible parmi les fichiers déposés.</translation>
    </message>
    <message id="none">
        <source>None</source>
        <translation>Aucun</translation>
    </message>
    <message id="originalVideoLanguage">
        <source>Original video language</source>
        <translation>Langue d&apos;origine de la vidéo</translation>
    </message>
    <message id="pausedOnTv">
        <source>Paused on {tvName}</source>
        <translation>En pause sur {tvName}</translation>
    </message>
    <message id="planForTv">
        <source>Plan for this TV</source>
        <translation>Plan pour ce téléviseur</translation>
    </message>
    <message id="playbackError">
        <source>Unable to play this video on TV</source>
        <translation>Impossible de lire cette vidéo sur la TV</translation>
    </message>
    <message id="playbackFinished">
        <source>Playback finished</source>
        <translation>Lecture terminée</translation>
    </message>
    <message id="playingOnTv">
        <source>Playing on {tvName}</source>
        <translation>En lecture sur {tvName}</translation>
    </message>
    <message id="playlistEnded">
        <source>All the videos in your list have been played.</source>
        <translation>Toutes les vidéos de votre liste ont été lues.</translation>
    </message>
    <message id="playlistRepaired">
        <source>Your list was repaired: entries that could not be read were left out.</source>
        <translation>Votre liste a été réparée : les entrées illisibles ont été écartées.</translation>
    </message>
    <message id="preparingVideo">
        <source>Preparing video on TV…</source>
        <translation>Préparation de la vidéo sur la TV…</translation>
    </message>
    <message id="previousVideo">
        <source>Previous video</source>
        <translation>Vidéo précédente</translation>
    </message>
    <message id="privacyPolicy">
        <source>Privacy Policy</source>
        <translation>Politique de confidentialité</translation>
    </message>
    <message id="readyToCastOn">
        <source>Ready to cast on {tvName}</source>
        <translation>Prêt à diffuser sur {tvName}</translation>
    </message>
    <message id="remoteControl">
        <source>Remote control</source>
        <translation>Télécommande</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message id="removeFromList">
        <source>Remove from list</source>
        <translation>Retirer de la liste</translation>
    </message>
    <message id="removeTv">
        <source>Remove TV</source>
        <translation>Supprimer la TV</translation>
    </message>
    <message id="removeTvConfirm">
        <source>Do you want to remove &quot;{tvName}&quot; from your list?</source>
        <translation>Voulez-vous supprimer « {tvName} » de votre liste ?</translation>
    </message>
    <message id="removeTvTitle">
        <source>Remove this TV?</source>
        <translation>Supprimer cette TV ?</translation>
    </message>
    <message id="resumedAt">
        <source>Resumed at {time}</source>
        <translation>Reprise à {time}</translation>
    </message>
    <message id="scanAgain">
        <source>Scan again</source>
        <translation>Relancer la recherche</translation>
    </message>
    <message id="searchingTv">
        <source>Searching for your TV on Wi-Fi…</source>
        <translation>Recherche de votre TV sur le Wi-Fi…</translation>
    </message>
    <message id="selectTvToCast">
        <source>Select your TV above to start playback</source>
        <translation>Sélectionnez votre TV ci-dessus pour lancer la lecture</translation>
    </message>
    <message id="selectedTv">
        <source>Selected TV</source>
        <translation>TV sélectionnée</translation>
    </message>
    <message id="selectedVideo">
        <source>Selected video</source>
        <translation>Vidéo sélectionnée</translation>
    </message>
    <message id="serverAddressCopied">
        <source>Server address copied.</source>
        <translation>Adresse du serveur copiée.</translation>
    </message>
    <message id="serverRunning">
        <source>Active</source>
        <translation>Actif</translation>
    </message>
    <message id="serverStarting">
        <source>Starting…</source>
        <translation>Démarrage…</translation>
    </message>
    <message id="serverStatus">
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message id="serverStopped">
        <source>Stopped</source>
        <translation>Arrêté</translation>
    </message>
    <message id="sizeBytes">
        <source>{size} B</source>
        <translation>{size} o</translation>
    </message>
    <message id="sizeGigabytes">
        <source>{size} GB</source>
        <translation>{size} Go</translation>
    </message>
    <message id="sizeKilobytes">
        <source>{size} KB</source>
        <translation>{size} Ko</translation>
    </message>
    <message id="sizeMegabytes">
        <source>{size} MB</source>
        <translation>{size} Mo</translation>
    </message>
    <message id="startOver">
        <source>Start over</source>
        <translation>Reprendre au début</translation>
    </message>
    <message id="stopOnTv">
        <source>Stop on TV</source>
        <translation>Arrêter sur la TV</translation>
    </message>
    <message id="streamingMode">
        <source>Streaming mode</source>
        <translation>Mode de diffusion</translation>
    </message>
    <message id="subtitles">
        <source>Subtitles</source>
        <translation>Sous-titres</translation>
    </message>
    <message id="termsOfService">
        <source>Terms of Service</source>
        <translation>Conditions d&apos;utilisation</translation>
    </message>
    <message id="tvAddedCheckPower">
        <source>TV added (make sure it is turned on).</source>
        <translation>TV ajoutée (vérifiez qu&apos;elle est allumée).</translation>
    </message>
    <message id="tvAddedReady">
        <source>TV added and ready to cast.</source>
        <translation>TV ajoutée et prête pour la diffusion.</translation>
    </message>
    <message id="tvAddressInvalid">
        <source>Enter an IPv4 address, with :port if needed (IPv6 is not supported).</source>
        <translation>Saisissez une adresse IPv4, avec :port si besoin (IPv6 n&apos;est pas pris en charge).</translation>
    </message>
    <message id="tvFoundBody">
        <source>{tvName} is ready: choose it in Lumivane to start casting.</source>
        <translation>{tvName} est prête : choisissez-la dans Lumivane pour lancer la diffusion.</translation>
    </message>
    <message id="tvFoundTitle">
        <source>TV found</source>
        <translation>TV détectée</translation>
    </message>
    <message id="tvIpLabel">
        <source>TV IP address (e.g. 192.168.1.5)</source>
        <translation>Adresse IP de la TV (ex. 192.168.1.5)</translation>
    </message>
    <message id="tvNameLabel">
        <source>TV name (e.g. Living Room TV)</source>
        <translation>Nom de la TV (ex. TV du salon)</translation>
    </message>
    <message id="tvReady">
        <source>Ready</source>
        <translation>Prête</translation>
    </message>
    <message id="tvRemoved">
        <source>TV removed.</source>
        <translation>TV supprimée.</translation>
    </message>
    <message id="tvTypeAirPlay">
        <source>Apple TV / AirPlay</source>
        <translation>Apple TV / AirPlay</translation>
    </message>
    <message id="tvTypeDlna">
        <source>Smart TV (Samsung, LG, Sony…)</source>
        <translation>TV connectée (Samsung, LG, Sony…)</translation>
    </message>
    <message id="tvTypeGoogleCast">
        <source>Android TV / Chromecast</source>
        <translation>Android TV / Chromecast</translation>
    </message>
    <message id="tvTypeLabel">
        <source>TV type</source>
        <translation>Type de TV</translation>
    </message>
    <message id="videoAddedOne">
        <source>Video added to your list.</source>
        <translation>Vidéo ajoutée à votre liste.</translation>
    </message>
    <message id="videosAddedMany">
        <source>{count} videos added to your list.</source>
        <translation>{count} vidéos ajoutées à votre liste.</translation>
    </message>
    <message id="yourTv">
        <source>your TV</source>
        <translation>votre TV</translation>
    </message>
</context>
</TS>
