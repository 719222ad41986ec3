// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/apptexts.h"

#include "app/core/cloudexception.h"
#include "app/core/webhost.h"

using namespace Qt::StringLiterals;

namespace Shell {

AppTexts makeEnglishTexts(const QString &webHost)
{
    AppTexts t;
    t.calculation = u"Calculation"_s;
    t.menu = u"Menu"_s;
    t.files = u"Files"_s;
    t.settings = u"Settings"_s;
    t.akt = u"Akt"_s;
    t.leftover = u"Leftover"_s;
    t.emptyFile = u"Empty File (name for the local copy)"_s;
    t.localCopyFolder = u"Folder for a local copy"_s;
    t.browse = u"Browse"_s;
    t.start = u"Start"_s;
    t.chooseAktAndLeftover = u"Please choose Akt and Leftover."_s;
    t.noMenuOnServer = u"No Menu on the server. Open the Menu page and create it."_s;
    t.saved = u"Saved:"_s;
    t.reportSavedOnServer = u"Report saved on the server:"_s;
    t.localCopy = u"Local copy:"_s;
    t.report = u"Report"_s;
    t.localCopyFailed = u"Can't save the local copy. If it's open in Excel, close it."_s;
    t.couldNotReadFiles = u"Could not read the files:"_s;
    t.notInMenu = u"Not in Menu"_s;
    t.chooseServerFile = u"Choose a file on the server"_s;
    t.uploadFromPc = u"Upload from PC"_s;
    t.product = u"Product"_s;
    t.startAmount = u"Start"_s;
    t.bought = u"Bought"_s;
    t.sold = u"Sold"_s;
    t.endAmount = u"End"_s;
    t.difference = u"Difference"_s;
    t.item = u"Item"_s;
    t.total = u"Total"_s;
    t.noMenuYet = u"There is no Menu on the server yet."_s;
    t.createMenu = u"Create Menu"_s;
    t.reports = u"Reports"_s;
    t.noFilesYet = u"No files yet."_s;
    t.open = u"Open"_s;
    t.saveToPc = u"Save to PC"_s;
    t.rename = u"Rename"_s;
    t.delete_ = u"Delete"_s;
    t.confirmDeleteFile = u"Delete this file from the server? This cannot be undone."_s;
    t.newName = u"New name"_s;
    t.uploaded = u"Uploaded."_s;
    t.by = u"by"_s;
    t.refresh = u"Refresh"_s;
    t.save = u"Save"_s;
    t.savedOnServer = u"Saved on the server."_s;
    t.addRow = u"Add row"_s;
    t.addColumn = u"Add column"_s;
    t.insertRowAbove = u"Insert row above"_s;
    t.deleteRow = u"Delete row"_s;
    t.insertColumnLeft = u"Insert column left"_s;
    t.deleteColumn = u"Delete column"_s;
    t.confirmLeaveUnsaved = u"You have changes that are not saved. Leave without saving?"_s;
    t.leave = u"Leave"_s;
    t.conflictQuestion =
        u"Someone else saved this file while you were editing it. Reload their version (your changes will be lost), or save yours as a copy?"_s;
    t.reload = u"Reload"_s;
    t.saveAsCopy = u"Save as copy"_s;
    t.sheet = u"Sheet"_s;
    t.logIn = u"Log in"_s;
    t.logOut = u"Log out"_s;
    t.openNowBy = u"Open now by"_s;
    t.newWindow = u"New window"_s;
    t.created = u"Created:"_s;
    t.alreadyExists = u"Already exists:"_s;
    t.newFileFor = u"New file for"_s;
    t.otherMonth = u"Other month"_s;
    t.blankTemplates = u"Blank templates"_s;
    t.templatesHint =
        u"Upload each blank Excel file once. New Akt and Leftover files (one per month) and the Menu are made as copies of these."_s;
    t.notUploadedYet = u"not uploaded yet"_s;
    t.uploadedState = u"uploaded"_s;
    t.newVersion = u"New version"_s;
    t.versionRequired =
        u"Version {v} is out. You need it to keep working.\nClick Update now. The app installs it and opens again by itself."_s;
    t.updateNow = u"Update now"_s;
    t.tryAgain = u"Try again"_s;
    t.checkingForUpdates = u"Checking for updates…"_s;
    t.openWebsite = u"Open "_s + webHost;
    t.downloadingUpdate = u"Downloading the new version…"_s;
    t.checkingAndUnpacking = u"Checking and unpacking…"_s;
    t.installing = u"Installing…"_s;
    t.updateDone = u"Done! Opening the new version…"_s;
    t.step = u"Step"_s;
    t.updateFailed = u"The update did not work. Download the new version from "_s + webHost + u"."_s;
    t.username = u"Username"_s;
    t.password = u"Password"_s;
    t.loggedInAs = u"Logged in as"_s;
    t.admin = u"Admin"_s;
    t.language = u"Language"_s;
    t.colour = u"Colour"_s;
    t.blue = u"Blue"_s;
    t.red = u"Red"_s;
    t.green = u"Green"_s;
    t.yellow = u"Yellow"_s;
    t.localCopyOfReports = u"Local copy of reports (optional)"_s;
    t.localCopyHint =
        u"Reports are always saved on the server. Choose a folder to also save a copy on this computer."_s;
    t.version = u"Version"_s;
    t.account = u"Account"_s;
    t.changePassword = u"Change password"_s;
    t.currentPassword = u"Current password"_s;
    t.newPasswordHint = u"New password (at least 8 characters)"_s;
    t.passwordChanged = u"Password changed."_s;
    t.users = u"Users"_s;
    t.addUser = u"Add user"_s;
    t.setPassword = u"Set password"_s;
    t.confirmDeleteUser = u"Delete this user?"_s;
    t.done = u"Done."_s;
    t.cancel = u"Cancel"_s;
    t.dataCheck = u"Data check"_s;
    t.show = u"Show"_s;
    t.hide = u"Hide"_s;
    t.oneNote = u"1 note about the workbooks"_s;
    t.notesCount = u"%1 notes about the workbooks"_s;
    t.quoted = u"“%1”"_s;
    t.readAsZero = u"%1: %2 is not a plain number%3, so it counts as 0."_s;
    t.reasonFormula = u"a formula; formulas are not calculated"_s;
    t.reasonErrorValue = u"an error value"_s;
    t.reasonDigitGroups = u"a number with digit groups"_s;
    t.reasonUnit = u"a number with a unit or text"_s;
    t.reasonText = u"text"_s;
    t.reasonDateOrTime = u"a date or time"_s;
    t.reasonBoolean = u"TRUE or FALSE"_s;
    t.reasonOutOfRange = u"a number too large"_s;
    t.repeatedLeftoverName = u"%1: %2 comes again in %3; only that row gets the sold quantity."_s;
    t.menuProductCaseVariant =
        u"%1: %2 differs from %3 (%4) only in letter case; both go into one report row."_s;
    t.repeatedMenuProduct = u"%1: %2 is also in %3; only this column counts."_s;
    t.repeatedMenuItem = u"%1: %2 comes again in %3; that recipe is the one used."_s;
    t.didYouMean = u"%1: %2 is not in the Menu. Did you mean %3 (%4)?"_s;
    t.productDidYouMean =
        u"%1: %2 has no Leftover row, so a new row was added; %3 (%4) looks like the same product."_s;
    t.monthNames = {
        u"January"_s, u"February"_s, u"March"_s,     u"April"_s,   u"May"_s,      u"June"_s,
        u"July"_s,    u"August"_s,   u"September"_s, u"October"_s, u"November"_s, u"December"_s,
    };
    t.errors = {
        {u"wrong_login"_s, u"Wrong username or password."_s},
        {u"no_connection"_s, u"Cannot reach the server. Check the internet and the server address."_s},
        {u"https_required"_s, u"The server address must start with https://"_s},
        {u"too_many_attempts"_s, u"Too many wrong logins. Wait 15 minutes and try again."_s},
        {u"not_logged_in"_s, u"Your login has expired. Please log in again."_s},
        {u"changed"_s, u"Someone else saved this file first."_s},
        {u"locked"_s, u"{who} has this file open right now. Try again when they close it."_s},
        {u"update_required"_s, u"This version is too old. Please update the app."_s},
        {u"exists"_s, u"A file with this name already exists."_s},
        {u"no_template"_s, u"There is no blank template for this yet. An admin can upload it in Settings."_s},
        {u"upload_not_allowed"_s, u"Uploading files is not allowed."_s},
        {u"not_found"_s, u"The file is not on the server (maybe someone deleted it)."_s},
        {u"bad_name"_s,
         u"This file name is not allowed. Use letters, numbers, spaces, . _ - ( ) and end with .xlsx"_s},
        {u"too_big"_s, u"The file is too big for the server."_s},
        {u"not_excel"_s, u"This is not an Excel (.xlsx) file."_s},
        {u"empty_file"_s, u"The file is empty."_s},
        {u"weak_password"_s, u"The password must be at least 8 characters."_s},
        {u"wrong_password"_s, u"The current password is wrong."_s},
        {u"bad_username"_s, u"Username: 3-50 letters, numbers, dot, dash or underscore."_s},
        {u"user_exists"_s, u"This username is already taken."_s},
        {u"no_such_user"_s, u"This user does not exist."_s},
        {u"cannot_delete_self"_s, u"You can't delete yourself."_s},
        {u"admin_only"_s, u"Only an admin can do this."_s},
        {u"server_setup"_s, u"The server is not set up yet (config.php or database)."_s},
        {u"server_error"_s, u"Server error."_s},
    };
    return t;
}

AppTexts makeRussianTexts(const QString &webHost)
{
    AppTexts t;
    t.calculation = u"Расчёт"_s;
    t.menu = u"Меню"_s;
    t.files = u"Файлы"_s;
    t.settings = u"Настройки"_s;
    t.akt = u"Акт"_s;
    t.leftover = u"Остаток"_s;
    t.emptyFile = u"Пустой файл (имя для локальной копии)"_s;
    t.localCopyFolder = u"Папка для локальной копии"_s;
    t.browse = u"Обзор"_s;
    t.start = u"Старт"_s;
    t.chooseAktAndLeftover = u"Выберите Акт и Остаток."_s;
    t.noMenuOnServer = u"Меню нет на сервере. Откройте страницу «Меню» и создайте его."_s;
    t.saved = u"Сохранено:"_s;
    t.reportSavedOnServer = u"Отчёт сохранён на сервере:"_s;
    t.localCopy = u"Локальная копия:"_s;
    t.report = u"Отчёт"_s;
    t.localCopyFailed = u"Не удалось сохранить локальную копию. Если она открыта в Excel, закройте её."_s;
    t.couldNotReadFiles = u"Не удалось прочитать файлы:"_s;
    t.notInMenu = u"Нет в меню"_s;
    t.chooseServerFile = u"Выберите файл на сервере"_s;
    t.uploadFromPc = u"Загрузить с ПК"_s;
    t.product = u"Продукт"_s;
    t.startAmount = u"Начало"_s;
    t.bought = u"Куплено"_s;
    t.sold = u"Продано"_s;
    t.endAmount = u"Конец"_s;
    t.difference = u"Разница"_s;
    t.item = u"Позиция"_s;
    t.total = u"Итого"_s;
    t.noMenuYet = u"На сервере ещё нет меню."_s;
    t.createMenu = u"Создать меню"_s;
    t.reports = u"Отчёты"_s;
    t.noFilesYet = u"Файлов пока нет."_s;
    t.open = u"Открыть"_s;
    t.saveToPc = u"Сохранить на ПК"_s;
    t.rename = u"Переименовать"_s;
    t.delete_ = u"Удалить"_s;
    t.confirmDeleteFile = u"Удалить этот файл с сервера? Это нельзя отменить."_s;
    t.newName = u"Новое имя"_s;
    t.uploaded = u"Загружено."_s;
    t.by = u"—"_s;
    t.refresh = u"Обновить"_s;
    t.save = u"Сохранить"_s;
    t.savedOnServer = u"Сохранено на сервере."_s;
    t.addRow = u"Добавить строку"_s;
    t.addColumn = u"Добавить столбец"_s;
    t.insertRowAbove = u"Вставить строку выше"_s;
    t.deleteRow = u"Удалить строку"_s;
    t.insertColumnLeft = u"Вставить столбец слева"_s;
    t.deleteColumn = u"Удалить столбец"_s;
    t.confirmLeaveUnsaved = u"Есть несохранённые изменения. Выйти без сохранения?"_s;
    t.leave = u"Выйти"_s;
    t.conflictQuestion =
        u"Кто-то другой сохранил этот файл, пока вы его редактировали. Загрузить их версию (ваши изменения пропадут) или сохранить вашу как копию?"_s;
    t.reload = u"Загрузить заново"_s;
    t.saveAsCopy = u"Сохранить копию"_s;
    t.sheet = u"Лист"_s;
    t.logIn = u"Войти"_s;
    t.logOut = u"Выйти"_s;
    t.openNowBy = u"Сейчас открыт у"_s;
    t.newWindow = u"Новое окно"_s;
    t.created = u"Создан:"_s;
    t.alreadyExists = u"Уже есть:"_s;
    t.newFileFor = u"Новый файл за"_s;
    t.otherMonth = u"Другой месяц"_s;
    t.blankTemplates = u"Пустые шаблоны"_s;
    t.templatesHint =
        u"Загрузите каждый пустой Excel-файл один раз. Новые файлы Акт и Остаток (по одному в месяц) и меню создаются как копии этих шаблонов."_s;
    t.notUploadedYet = u"ещё не загружен"_s;
    t.uploadedState = u"загружен"_s;
    t.newVersion = u"Новая версия"_s;
    t.versionRequired =
        u"Вышла версия {v}. Без неё работать нельзя.\nНажмите «Обновить». Приложение установит её и откроется само."_s;
    t.updateNow = u"Обновить"_s;
    t.tryAgain = u"Повторить"_s;
    t.checkingForUpdates = u"Проверка обновлений…"_s;
    t.openWebsite = u"Открыть "_s + webHost;
    t.downloadingUpdate = u"Загрузка новой версии…"_s;
    t.checkingAndUnpacking = u"Проверка и распаковка…"_s;
    t.installing = u"Установка…"_s;
    t.updateDone = u"Готово! Открываем новую версию…"_s;
    t.step = u"Шаг"_s;
    t.updateFailed = u"Обновить не удалось. Скачайте новую версию на "_s + webHost + u"."_s;
    t.username = u"Имя пользователя"_s;
    t.password = u"Пароль"_s;
    t.loggedInAs = u"Вы вошли как"_s;
    t.admin = u"Администратор"_s;
    t.language = u"Язык"_s;
    t.colour = u"Цвет"_s;
    t.blue = u"Синий"_s;
    t.red = u"Красный"_s;
    t.green = u"Зелёный"_s;
    t.yellow = u"Жёлтый"_s;
    t.localCopyOfReports = u"Локальная копия отчётов (необязательно)"_s;
    t.localCopyHint =
        u"Отчёты всегда сохраняются на сервере. Выберите папку, чтобы также сохранять копию на этом компьютере."_s;
    t.version = u"Версия"_s;
    t.account = u"Аккаунт"_s;
    t.changePassword = u"Сменить пароль"_s;
    t.currentPassword = u"Текущий пароль"_s;
    t.newPasswordHint = u"Новый пароль (не менее 8 символов)"_s;
    t.passwordChanged = u"Пароль изменён."_s;
    t.users = u"Пользователи"_s;
    t.addUser = u"Добавить пользователя"_s;
    t.setPassword = u"Задать пароль"_s;
    t.confirmDeleteUser = u"Удалить этого пользователя?"_s;
    t.done = u"Готово."_s;
    t.cancel = u"Отмена"_s;
    t.dataCheck = u"Проверка данных"_s;
    t.show = u"Показать"_s;
    t.hide = u"Скрыть"_s;
    t.oneNote = u"одно замечание к файлам"_s;
    t.notesCount = u"замечания к файлам (%1)"_s;
    t.quoted = u"«%1»"_s;
    t.readAsZero = u"%1: %2 — не число%3, поэтому считается равным 0."_s;
    t.reasonFormula = u"формула, а формулы не вычисляются"_s;
    t.reasonErrorValue = u"значение ошибки"_s;
    t.reasonDigitGroups = u"число с разделителями разрядов"_s;
    t.reasonUnit = u"число с единицей измерения или текстом"_s;
    t.reasonText = u"текст"_s;
    t.reasonDateOrTime = u"дата или время"_s;
    t.reasonBoolean = u"ИСТИНА или ЛОЖЬ"_s;
    t.reasonOutOfRange = u"слишком большое число"_s;
    t.repeatedLeftoverName =
        u"%1: %2 встречается ещё раз в %3; проданное количество получает только та строка."_s;
    t.menuProductCaseVariant =
        u"%1: %2 отличается от %3 (%4) только регистром букв; оба попадают в одну строку отчёта."_s;
    t.repeatedMenuProduct = u"%1: %2 уже есть в %3; учитывается только этот столбец."_s;
    t.repeatedMenuItem = u"%1: %2 встречается ещё раз в %3; действует тот рецепт."_s;
    t.didYouMean = u"%1: %2 нет в меню. Может быть, имелось в виду %3 (%4)?"_s;
    t.productDidYouMean =
        u"%1: для %2 нет строки в остатке, поэтому она добавлена; похоже, это тот же продукт, что %3 (%4)."_s;
    t.monthNames = {
        u"январь"_s, u"февраль"_s, u"март"_s,     u"апрель"_s,  u"май"_s,    u"июнь"_s,
        u"июль"_s,   u"август"_s,  u"сентябрь"_s, u"октябрь"_s, u"ноябрь"_s, u"декабрь"_s,
    };
    t.errors = {
        {u"wrong_login"_s, u"Неверное имя пользователя или пароль."_s},
        {u"no_connection"_s, u"Нет связи с сервером. Проверьте интернет и адрес сервера."_s},
        {u"https_required"_s, u"Адрес сервера должен начинаться с https://"_s},
        {u"too_many_attempts"_s, u"Слишком много неверных попыток. Подождите 15 минут."_s},
        {u"not_logged_in"_s, u"Срок входа истёк. Войдите снова."_s},
        {u"changed"_s, u"Кто-то другой уже сохранил этот файл."_s},
        {u"locked"_s,
         u"Этот файл сейчас открыт у пользователя {who}. Попробуйте позже, когда он его закроет."_s},
        {u"update_required"_s, u"Эта версия устарела. Обновите приложение."_s},
        {u"exists"_s, u"Файл с таким именем уже существует."_s},
        {u"no_template"_s,
         u"Для этого ещё нет пустого шаблона. Администратор может загрузить его в настройках."_s},
        {u"upload_not_allowed"_s, u"Загрузка файлов запрещена."_s},
        {u"not_found"_s, u"Файла нет на сервере (возможно, его удалили)."_s},
        {u"bad_name"_s,
         u"Недопустимое имя файла. Используйте буквы, цифры, пробелы, . _ - ( ) и окончание .xlsx"_s},
        {u"too_big"_s, u"Файл слишком большой для сервера."_s},
        {u"not_excel"_s, u"Это не файл Excel (.xlsx)."_s},
        {u"empty_file"_s, u"Файл пустой."_s},
        {u"weak_password"_s, u"Пароль должен быть не менее 8 символов."_s},
        {u"wrong_password"_s, u"Текущий пароль неверный."_s},
        {u"bad_username"_s, u"Имя: 3–50 букв, цифр, точка, дефис или подчёркивание."_s},
        {u"user_exists"_s, u"Такое имя уже занято."_s},
        {u"no_such_user"_s, u"Такого пользователя нет."_s},
        {u"cannot_delete_self"_s, u"Нельзя удалить самого себя."_s},
        {u"admin_only"_s, u"Это может только администратор."_s},
        {u"server_setup"_s, u"Сервер ещё не настроен (config.php или база данных)."_s},
        {u"server_error"_s, u"Ошибка сервера."_s},
    };
    return t;
}

const AppTexts &englishTexts()
{
    static const AppTexts texts = makeEnglishTexts(Service::webHostName());
    return texts;
}

const AppTexts &russianTexts()
{
    static const AppTexts texts = makeRussianTexts(Service::webHostName());
    return texts;
}

QString AppTexts::errorMessage(const std::exception &failure) const
{
    const auto *cloud = dynamic_cast<const Service::CloudException *>(&failure);
    if (cloud) {
        const auto entry = errors.constFind(cloud->error());
        if (entry != errors.cend())
            return QString(*entry).replace(u"{who}"_s, cloud->detail());
    }
    const QString own = cloud ? cloud->text() : QString::fromUtf8(failure.what());
    return errors.value(u"server_error"_s) + u" ("_s + own + u")"_s;
}

QString AppTexts::monthName(QDate date) const
{
    return monthNames.value(date.month() - 1) + u' ' + QString::number(date.year());
}

QList<std::pair<QString, QString>> AppTexts::textEntries() const
{
    return {
        {u"calculation"_s, calculation},
        {u"menu"_s, menu},
        {u"files"_s, files},
        {u"settings"_s, settings},
        {u"akt"_s, akt},
        {u"leftover"_s, leftover},
        {u"emptyFile"_s, emptyFile},
        {u"localCopyFolder"_s, localCopyFolder},
        {u"browse"_s, browse},
        {u"start"_s, start},
        {u"chooseAktAndLeftover"_s, chooseAktAndLeftover},
        {u"noMenuOnServer"_s, noMenuOnServer},
        {u"saved"_s, saved},
        {u"reportSavedOnServer"_s, reportSavedOnServer},
        {u"localCopy"_s, localCopy},
        {u"report"_s, report},
        {u"localCopyFailed"_s, localCopyFailed},
        {u"couldNotReadFiles"_s, couldNotReadFiles},
        {u"notInMenu"_s, notInMenu},
        {u"chooseServerFile"_s, chooseServerFile},
        {u"uploadFromPc"_s, uploadFromPc},
        {u"product"_s, product},
        {u"startAmount"_s, startAmount},
        {u"bought"_s, bought},
        {u"sold"_s, sold},
        {u"endAmount"_s, endAmount},
        {u"difference"_s, difference},
        {u"item"_s, item},
        {u"total"_s, total},
        {u"noMenuYet"_s, noMenuYet},
        {u"createMenu"_s, createMenu},
        {u"reports"_s, reports},
        {u"noFilesYet"_s, noFilesYet},
        {u"open"_s, open},
        {u"saveToPc"_s, saveToPc},
        {u"rename"_s, rename},
        {u"delete"_s, delete_},
        {u"confirmDeleteFile"_s, confirmDeleteFile},
        {u"newName"_s, newName},
        {u"uploaded"_s, uploaded},
        {u"by"_s, by},
        {u"refresh"_s, refresh},
        {u"save"_s, save},
        {u"savedOnServer"_s, savedOnServer},
        {u"addRow"_s, addRow},
        {u"addColumn"_s, addColumn},
        {u"insertRowAbove"_s, insertRowAbove},
        {u"deleteRow"_s, deleteRow},
        {u"insertColumnLeft"_s, insertColumnLeft},
        {u"deleteColumn"_s, deleteColumn},
        {u"confirmLeaveUnsaved"_s, confirmLeaveUnsaved},
        {u"leave"_s, leave},
        {u"conflictQuestion"_s, conflictQuestion},
        {u"reload"_s, reload},
        {u"saveAsCopy"_s, saveAsCopy},
        {u"sheet"_s, sheet},
        {u"logIn"_s, logIn},
        {u"logOut"_s, logOut},
        {u"openNowBy"_s, openNowBy},
        {u"newWindow"_s, newWindow},
        {u"created"_s, created},
        {u"alreadyExists"_s, alreadyExists},
        {u"newFileFor"_s, newFileFor},
        {u"otherMonth"_s, otherMonth},
        {u"blankTemplates"_s, blankTemplates},
        {u"templatesHint"_s, templatesHint},
        {u"notUploadedYet"_s, notUploadedYet},
        {u"uploadedState"_s, uploadedState},
        {u"newVersion"_s, newVersion},
        {u"versionRequired"_s, versionRequired},
        {u"updateNow"_s, updateNow},
        {u"tryAgain"_s, tryAgain},
        {u"checkingForUpdates"_s, checkingForUpdates},
        {u"openWebsite"_s, openWebsite},
        {u"downloadingUpdate"_s, downloadingUpdate},
        {u"checkingAndUnpacking"_s, checkingAndUnpacking},
        {u"installing"_s, installing},
        {u"updateDone"_s, updateDone},
        {u"step"_s, step},
        {u"updateFailed"_s, updateFailed},
        {u"username"_s, username},
        {u"password"_s, password},
        {u"loggedInAs"_s, loggedInAs},
        {u"admin"_s, admin},
        {u"language"_s, language},
        {u"colour"_s, colour},
        {u"blue"_s, blue},
        {u"red"_s, red},
        {u"green"_s, green},
        {u"yellow"_s, yellow},
        {u"localCopyOfReports"_s, localCopyOfReports},
        {u"localCopyHint"_s, localCopyHint},
        {u"version"_s, version},
        {u"account"_s, account},
        {u"changePassword"_s, changePassword},
        {u"currentPassword"_s, currentPassword},
        {u"newPasswordHint"_s, newPasswordHint},
        {u"passwordChanged"_s, passwordChanged},
        {u"users"_s, users},
        {u"addUser"_s, addUser},
        {u"setPassword"_s, setPassword},
        {u"confirmDeleteUser"_s, confirmDeleteUser},
        {u"done"_s, done},
        {u"cancel"_s, cancel},
    };
}

QList<std::pair<QString, QString>> AppTexts::ownEntries() const
{
    return {
        {u"dataCheck"_s, dataCheck},
        {u"show"_s, show},
        {u"hide"_s, hide},
        {u"oneNote"_s, oneNote},
        {u"notesCount"_s, notesCount},
        {u"quoted"_s, quoted},
        {u"readAsZero"_s, readAsZero},
        {u"reasonFormula"_s, reasonFormula},
        {u"reasonErrorValue"_s, reasonErrorValue},
        {u"reasonDigitGroups"_s, reasonDigitGroups},
        {u"reasonUnit"_s, reasonUnit},
        {u"reasonText"_s, reasonText},
        {u"reasonDateOrTime"_s, reasonDateOrTime},
        {u"reasonBoolean"_s, reasonBoolean},
        {u"reasonOutOfRange"_s, reasonOutOfRange},
        {u"repeatedLeftoverName"_s, repeatedLeftoverName},
        {u"menuProductCaseVariant"_s, menuProductCaseVariant},
        {u"repeatedMenuProduct"_s, repeatedMenuProduct},
        {u"repeatedMenuItem"_s, repeatedMenuItem},
        {u"didYouMean"_s, didYouMean},
        {u"productDidYouMean"_s, productDidYouMean},
    };
}

} // namespace Shell
